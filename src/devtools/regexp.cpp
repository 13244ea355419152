// RegExp over the "VBScript.RegExp" COM object through IDispatch: members are
// looked up by name on each call, arguments and results travel as VARIANTs.
#include "devtools/regexp.h"

#include <windows.h>
#include <oleauto.h>

#include "ui/text_wide.h"

namespace {

// A BSTR for a GBK text; embedded NULs survive because the length is explicit.
BSTR Bstr_FromText(std::string_view text)
{
    // Text_ToWide turns the GBK text into UTF-16 before the BSTR copy is made.
    std::wstring wide = Text_ToWide(text);
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// A null BSTR is COM's empty string and gives ""; otherwise the length comes from SysStringLen,
// not from a terminator.
std::string Bstr_ToText(BSTR b)
{
    if (!b) return std::string();
    return Text_FromWide(std::wstring_view(b, SysStringLen(b)));
}

// Calls member `name` of disp. args are in IDispatch order (last argument
// first). result, when given, is cleared before the call and left empty when
// the call fails.
HRESULT Disp_Call(IDispatch* disp, const wchar_t* name, WORD kind, VARIANT* args, UINT argCount,
                  VARIANT* result)
{
    // The result is initialised before any early return, so callers may VariantClear it on every
    // path.
    if (result) VariantInit(result);
    if (!disp) return E_POINTER;
    DISPID id = DISPID_UNKNOWN;
    // GetIDsOfNames takes a non-const name array but does not write to it.
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    // A property put must name its value as the DISPID_PROPERTYPUT argument; Invoke refuses a put
    // without it.
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params = {args, nullptr, argCount, 0};
    if (kind == DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    EXCEPINFO excep = {};
    UINT argErr = 0;
    hr = disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, result, &excep, &argErr);
    // Invoke may fill these strings when the member raises an error; SysFreeString ignores the
    // ones left null.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    // The engine may leave a typed but empty result behind on failure.
    if (FAILED(hr) && result) {
        VariantClear(result);
        VariantInit(result);
    }
    return hr;
}

HRESULT Disp_PutBool(IDispatch* disp, const wchar_t* name, bool value)
{
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1.
    arg.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return Disp_Call(disp, name, DISPATCH_PROPERTYPUT, &arg, 1, nullptr);
}

HRESULT Disp_PutText(IDispatch* disp, const wchar_t* name, std::string_view text)
{
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_BSTR;
    arg.bstrVal = Bstr_FromText(text);
    HRESULT hr = Disp_Call(disp, name, DISPATCH_PROPERTYPUT, &arg, 1, nullptr);
    // Frees the BSTR made above.
    VariantClear(&arg);
    return hr;
}

// A property read (with an optional index) converted to text; "" on failure.
std::string Variant_ToText(VARIANT* v)
{
    // Empty and null results, such as a group that took no part, give ""; other types are
    // converted in place to a BSTR.
    if (v->vt == VT_EMPTY || v->vt == VT_NULL) return std::string();
    if (v->vt != VT_BSTR && FAILED(VariantChangeType(v, v, 0, VT_BSTR))) return std::string();
    return Bstr_ToText(v->bstrVal);
}

int Variant_ToInt(VARIANT* v)
{
    // Converted in place; a value that cannot become a 32-bit integer reads as 0.
    if (FAILED(VariantChangeType(v, v, 0, VT_I4))) return 0;
    return static_cast<int>(v->lVal);
}

// Item `index` (0-based) of a collection; the caller releases it. nullptr on failure.
IDispatch* Disp_ItemObject(IDispatch* collection, int index, HRESULT* hr)
{
    VARIANT arg;
    VariantInit(&arg);
    arg.vt = VT_I4;
    arg.lVal = index;
    VARIANT item;
    *hr = Disp_Call(collection, L"Item", DISPATCH_METHOD | DISPATCH_PROPERTYGET, &arg, 1, &item);
    if (FAILED(*hr)) return nullptr;
    if (item.vt != VT_DISPATCH || !item.pdispVal) {
        VariantClear(&item);
        *hr = DISP_E_TYPEMISMATCH;
        return nullptr;
    }
    return item.pdispVal;  // the reference moves to the caller
}

int Disp_Count(IDispatch* collection, HRESULT* hr)
{
    VARIANT count;
    *hr = Disp_Call(collection, L"Count", DISPATCH_PROPERTYGET, nullptr, 0, &count);
    // A failed Count reads as 0.
    int n = SUCCEEDED(*hr) ? Variant_ToInt(&count) : 0;
    VariantClear(&count);
    return n;
}

}  // namespace

RegExp::RegExp()
{
    // S_FALSE (already initialised) still owes a CoUninitialize; a thread in
    // another apartment keeps it and owes nothing.
    m_comInit = SUCCEEDED(CoInitialize(nullptr));
}

// Runs the default constructor first for this object's own COM initialisation, then adds a
// reference to each shared interface so that each object releases one.
RegExp::RegExp(const ComRef& regex, const ComRef& matches, int count) : RegExp()
{
    m_regex = regex;
    m_matches = matches;
    m_count = count;
    if (m_regex.disp) m_regex.disp->AddRef();
    if (m_matches.disp) m_matches.disp->AddRef();
}

RegExp RegExp::Copy() const { return RegExp(m_regex, m_matches, m_count); }

// Release is followed by a reset, so a second Drop or Close does nothing more.
void RegExp::Drop(ComRef& ref)
{
    if (ref.disp) ref.disp->Release();
    ref = ComRef();
}

// The matches go before the regex object, and the flag is cleared before CoUninitialize so that it
// runs at most once.
void RegExp::Close()
{
    Drop(m_matches);
    Drop(m_regex);
    if (m_comInit) {
        m_comInit = false;
        CoUninitialize();
    }
}

void RegExp::Destroy()
{
    Close();
    m_count = 0;
}

bool RegExp::Create(std::string_view pattern, std::optional<bool> ignoreCase, std::optional<bool> multiline,
                    std::optional<bool> global)
{
    // Old objects are released first; on failure m_regex stays empty with the failing HRESULT, and
    // m_count keeps its value.
    Drop(m_matches);
    Drop(m_regex);
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(L"VBScript.RegExp", &clsid);
    IDispatch* disp = nullptr;
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&disp));
    m_regex.hr = hr;
    if (FAILED(hr) || !disp) return false;
    m_regex.disp = disp;
    m_count = 0;
    // Options are set before the pattern and their results are not checked; only the Pattern put's
    // result is kept in m_regex.hr, and true is returned either way.
    Disp_PutBool(disp, L"IgnoreCase", ignoreCase.value_or(true));
    Disp_PutBool(disp, L"Multiline", multiline.value_or(true));
    Disp_PutBool(disp, L"Global", global.value_or(true));
    m_regex.hr = Disp_PutText(disp, L"Pattern", pattern);
    return true;
}

std::string RegExp::GetPattern() const
{
    if (!m_regex.disp) return std::string();
    VARIANT v;
    // The method is const but records the result code, hence the mutable members.
    m_regex.hr = Disp_Call(m_regex.disp, L"Pattern", DISPATCH_PROPERTYGET, nullptr, 0, &v);
    std::string text = SUCCEEDED(m_regex.hr) ? Variant_ToText(&v) : std::string();
    VariantClear(&v);
    return text;
}

std::string RegExp::Replace(std::string_view text, std::string_view replacement) const
{
    if (!m_regex.disp) return std::string();
    // IDispatch takes arguments last first: for Replace(text, replacement), args[1] holds text and
    // args[0] holds replacement.
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    args[1].vt = VT_BSTR;  // the source text is the first argument
    args[1].bstrVal = Bstr_FromText(text);
    args[0].vt = VT_BSTR;
    args[0].bstrVal = Bstr_FromText(replacement);
    VARIANT v;
    m_regex.hr = Disp_Call(m_regex.disp, L"Replace", DISPATCH_METHOD, args, 2, &v);
    std::string out = SUCCEEDED(m_regex.hr) ? Variant_ToText(&v) : std::string();
    VariantClear(&v);
    VariantClear(&args[0]);
    VariantClear(&args[1]);
    return out;
}

int RegExp::Execute(std::string_view text)
{
    // Stays empty when there is no regex object or the call fails, so the old matches are dropped
    // and the count becomes 0 either way.
    ComRef fresh;
    if (m_regex.disp) {
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_BSTR;
        arg.bstrVal = Bstr_FromText(text);
        VARIANT v;
        m_regex.hr = Disp_Call(m_regex.disp, L"Execute", DISPATCH_METHOD, &arg, 1, &v);
        VariantClear(&arg);
        if (SUCCEEDED(m_regex.hr) && v.vt == VT_DISPATCH && v.pdispVal) {
            fresh.disp = v.pdispVal;  // keeps the reference the call handed out
            // Resetting v keeps VariantClear below from releasing the reference now held in fresh.
            VariantInit(&v);
        }
        VariantClear(&v);
    }
    Drop(m_matches);
    m_matches = fresh;
    HRESULT hr = S_OK;
    m_count = m_matches.disp ? Disp_Count(m_matches.disp, &hr) : 0;
    m_matches.hr = hr;
    // A negative Count is clamped to 0.
    if (m_count < 0) m_count = 0;
    return m_count;
}

std::string RegExp::GetMatch(int n) const
{
    // Example: n = 1 asks the collection for Item(0); an n above m_count returns "" without a COM
    // call.
    if (!m_matches.disp || n < 1 || n > m_count) return std::string();
    HRESULT hr;
    IDispatch* match = Disp_ItemObject(m_matches.disp, n - 1, &hr);
    m_matches.hr = hr;
    if (!match) return std::string();
    VARIANT v;
    // A failed read leaves v empty, which Variant_ToText turns into "".
    Disp_Call(match, L"Value", DISPATCH_PROPERTYGET, nullptr, 0, &v);
    std::string text = Variant_ToText(&v);
    VariantClear(&v);
    // Releases the reference Disp_ItemObject handed over.
    match->Release();
    return text;
}

std::string RegExp::GetSubMatch(int n, int g) const
{
    if (!m_matches.disp || n < 1 || n > m_count || g < 1) return std::string();
    HRESULT hr;
    IDispatch* match = Disp_ItemObject(m_matches.disp, n - 1, &hr);
    m_matches.hr = hr;
    if (!match) return std::string();
    std::string text;
    VARIANT subs;
    if (SUCCEEDED(Disp_Call(match, L"SubMatches", DISPATCH_PROPERTYGET, nullptr, 0, &subs)) &&
        subs.vt == VT_DISPATCH && subs.pdispVal) {
        VARIANT arg;
        VariantInit(&arg);
        arg.vt = VT_I4;
        // Groups are 1-based here and 0-based in SubMatches: g = 2 reads Item(1).
        arg.lVal = g - 1;
        VARIANT item;
        if (SUCCEEDED(Disp_Call(subs.pdispVal, L"Item", DISPATCH_METHOD | DISPATCH_PROPERTYGET, &arg, 1, &item)))
            text = Variant_ToText(&item);
        VariantClear(&item);
    }
    VariantClear(&subs);
    match->Release();
    return text;
}

int RegExp::GetSubMatchCount() const
{
    // The count is read from the first match only.
    if (m_count == 0 || !m_matches.disp) return 0;
    HRESULT hr;
    IDispatch* match = Disp_ItemObject(m_matches.disp, 0, &hr);
    m_matches.hr = hr;
    if (!match) return 0;
    int n = 0;
    VARIANT subs;
    if (SUCCEEDED(Disp_Call(match, L"SubMatches", DISPATCH_PROPERTYGET, nullptr, 0, &subs)) &&
        subs.vt == VT_DISPATCH && subs.pdispVal)
        n = Disp_Count(subs.pdispVal, &hr);
    VariantClear(&subs);
    match->Release();
    return n;
}
