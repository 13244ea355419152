// RegExp: pattern matching over the system's "VBScript.RegExp" COM object,
// reached by late binding. It keeps the match collection of the last Execute
// so that matches and groups can be read by number (both 1-based). Texts go in
// and come out as GBK; every returned text is the caller's own copy.
//
// An object lives on the thread that created it: the constructor initialises
// COM there (single-threaded apartment) and Destroy ends that initialisation.
// Nothing throws and nothing reports an error: a failed COM call reads as ""
// or 0.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct IDispatch;

class RegExp {
public:
    RegExp();
    ~RegExp() { Destroy(); }
    RegExp(const RegExp&) = delete;
    RegExp& operator=(const RegExp&) = delete;

    // Drops the COM object and the matches and ends this object's COM
    // initialisation. Later calls do nothing.
    void Destroy();
    // A new object on the calling thread that shares the COM object and the
    // match collection and has the same match count. It brackets its own COM
    // initialisation, so either object may be destroyed first.
    RegExp Copy() const;

    // Creates a fresh COM object for the pattern; a flag that is not given is
    // on. False when the COM object cannot be created (the match count stays).
    // A pattern the engine refuses is only found out by Execute, which then
    // answers 0.
    bool Create(std::string_view pattern, std::optional<bool> ignoreCase = std::nullopt,
                std::optional<bool> multiline = std::nullopt, std::optional<bool> global = std::nullopt);
    std::string GetPattern() const;
    // The engine's Replace of the matches in text ("$1" and the like refer to groups).
    std::string Replace(std::string_view text, std::string_view replacement) const;
    // Runs the pattern on text, replacing the previous matches; the match count.
    int Execute(std::string_view text);
    int GetMatchCount() const { return m_count; }
    // Match n (1-based); "" out of range or before any Execute.
    std::string GetMatch(int n) const;
    // Group g (1-based) of match n (1-based); "" when the group took no part
    // in the match or either number is out of range.
    std::string GetSubMatch(int n, int g) const;
    // Groups of the pattern as the first match reports them; 0 without matches.
    int GetSubMatchCount() const;

private:
    // An interface reference with the result of the last call made through it.
    struct ComRef {
        IDispatch* disp = nullptr;
        long hr = 0;
    };
    RegExp(const ComRef& regex, const ComRef& matches, int count);  // Copy's body
    void Close();
    static void Drop(ComRef& ref);

    // Mutable: reads record the result code of their call too.
    mutable ComRef m_regex;
    mutable ComRef m_matches;
    int m_count = 0;
    bool m_comInit = false;  // this object owes the thread one CoUninitialize
};
