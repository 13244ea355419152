// The callbacks the custom controls keep in element properties (path-bar
// navigation, paging, search-box query, rich-edit change). They are stored as
// pointer-sized integers but always called through their own typed pointer,
// never through a bare address with a guessed argument list.
#pragma once

#include <cstdint>

#include "ui/ele_props.h"
#include "xcgui.h"

using DirPathNavigateFn = void (*)(HELE bar, int folderId);
// Answers whether the owner took the page (its load started); the bar moves only then.
using PagingChangeFn = bool (*)(HELE bar, int page);
using SBoxQueryFn = void (*)(HELE box, const char* keyword);
using RichEditChangeFn = void (*)(HELE input);

template <typename Fn>
inline int EleProp_SetFn(HXCGUI element, const char* name, Fn fn)
{
    return EleProp_Set(element, name, reinterpret_cast<intptr_t>(fn));
}
// nullptr when the property is absent.
template <typename Fn>
inline Fn EleProp_GetFn(HXCGUI element, const char* name)
{
    return reinterpret_cast<Fn>(EleProp_Get(element, name));
}
