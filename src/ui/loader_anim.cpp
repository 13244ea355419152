// Loader: a centred layout whose paint handler draws the ring rotated by an
// angle bound to the layout, advanced by 30 degrees on every paint.
#include "ui/loader_anim.h"

#include "ui/ui_helpers.h"

int nLoaderAngle = 0;  // scratch of the paint handler

HELE Loader_Create(HXCGUI host)
{
    HELE layout = XLayout_Create(0, 0, kLoaderSize, kLoaderSize, host);
    if (!layout) return 0;
    XLayout_SetAlignH(layout, layout_align_center);
    XLayout_SetAlignV(layout, layout_align_center);
    HXCGUI mark = XShapePic_Create(0, 0, 49, 49, layout);
    XShapePic_SetImage(mark, Res_GetImage("loading-img.png"));
    XEle_RegEventC1(layout, XE_PAINT, &Loader_OnPaint);
    XEle_RegEventC1(layout, XE_XC_TIMER, &Loader_OnTimer);
    XEle_SetXCTimer(layout, kLoaderTimerId, kLoaderIntervalMs);
    return layout;
}

int XC_CALL Loader_OnTimer(HELE layout, UINT_PTR, BOOL*)
{
    XEle_RedrawEle(layout, TRUE);
    return 0;
}

int XC_CALL Loader_OnPaint(HELE layout, HDRAW draw, BOOL*)
{
    HIMG ring = Res_GetImage("loading-bkg.png");
    nLoaderAngle = static_cast<int>(_XC_GetBindData(layout));
    XImage_SetRotateAngle(ring, static_cast<float>(nLoaderAngle));
    XDraw_ImageStretch(draw, ring, 0, 0, kLoaderSize, kLoaderSize);
    if (nLoaderAngle == 360) nLoaderAngle = 0;
    nLoaderAngle += 30;
    _XC_BindData(layout, nLoaderAngle);
    return 0;
}
