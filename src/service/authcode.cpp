// The response-field cipher (see authcode.h).
#include "service/authcode.h"

#include <windows.h>

#include <cstdio>
#include <exception>

#include "service/json_doc.h"
#include "service/json_globals.h"
#include "service/md5.h"
#include "service/text_codec.h"
#include "service/unix_time.h"

namespace {

constexpr size_t kStampLength = 10;
constexpr size_t kCheckLength = 16;
constexpr size_t kHeaderLength = kStampLength + kCheckLength;

uint64_t FileTimeNow() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(s.size());
    size_t at = 0;
    for (;;) {
        size_t hit = s.find(from, at);
        if (hit == std::string::npos)
            break;
        out.append(s, at, hit - at);
        out.append(to);
        at = hit + from.size();
    }
    out.append(s, at, std::string::npos);
    s.swap(out);
}

// RC4 keyed with every byte of key, applied in place.
void Rc4(std::string& data, const std::string& key) {
    unsigned char box[256];
    for (int i = 0; i < 256; ++i)
        box[i] = static_cast<unsigned char>(i);
    unsigned j = 0;
    for (int i = 0; i < 256; ++i) {
        j = (j + box[i] + static_cast<unsigned char>(key[static_cast<size_t>(i) % key.size()])) & 0xFF;
        unsigned char t = box[i];
        box[i] = box[j];
        box[j] = t;
    }
    unsigned a = 0;
    j = 0;
    for (char& c : data) {
        a = (a + 1) & 0xFF;
        j = (j + box[a]) & 0xFF;
        unsigned char t = box[a];
        box[a] = box[j];
        box[j] = t;
        c = static_cast<char>(static_cast<unsigned char>(c) ^ box[(box[a] + box[j]) & 0xFF]);
    }
}

int64_t LeadingDigits(std::string_view s) {
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            break;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

int64_t Authcode_Now() {
    int64_t offset = 0;
    if (g_jsonInit)
        offset = g_jsonInit->Snapshot().GetInt("data.offset");
    // The clock whose reading the init request sent as "t": the service's offset
    // is its own clock minus that reading, so only this clock plus the offset
    // gives the service's time, whatever the PC's zone.
    return _strtoi64(Time_UnixText(offset).c_str(), nullptr, 10);
}

static std::string Authcode_Run(std::string_view text, int operation, std::string_view key, int expiry) {
    const bool encrypt = operation == AUTHCODE_ENCRYPT;
    std::string input(text);
    if (!encrypt) {
        ReplaceAll(input, "[a]", "+");
        ReplaceAll(input, "[b]", "&");
        ReplaceAll(input, "[c]", "/");
        // No Base64 text has a length of 4n + 1; the system decoder would still
        // read one, so a text cut by a character that carried only zero bits
        // would pass as whole.
        if (input.size() < 4 || (input.size() - 4) % 4 == 1)
            return std::string();
    }
    const int64_t now = Authcode_Now();
    const std::string k = Md5_HexDigest(key);
    const std::string keya = Md5_HexDigest(std::string_view(k).substr(0, 16));
    const std::string keyb = Md5_HexDigest(std::string_view(k).substr(16, 16));
    std::string keyc;
    if (encrypt) {
        std::string stamp = Md5_HexDigest(std::to_string(FileTimeNow()));
        keyc = stamp.substr(stamp.size() - 4);
    } else {
        keyc = input.substr(0, 4);
    }
    const std::string cryptkey = keya + Md5_HexDigest(keya + keyc);

    std::string data;
    if (encrypt) {
        int64_t expires = expiry ? expiry + now : 0;
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%010lld", static_cast<long long>(expires));
        data = stamp;
        data += Md5_HexDigest(std::string(text) + keyb).substr(0, kCheckLength);
        data += text;
    } else {
        data = Base64_Decode(std::string_view(input).substr(4));
    }
    Rc4(data, cryptkey);

    if (encrypt) {
        std::string body = Base64_Encode(data);
        ReplaceAll(body, "=", "");
        ReplaceAll(body, "+", "[a]");
        ReplaceAll(body, "&", "[b]");
        ReplaceAll(body, "/", "[c]");
        return keyc + body;
    }
    // Too short to hold the stamp and the check value: nothing to read.
    if (data.size() < kHeaderLength)
        return std::string();
    const int64_t expires = LeadingDigits(std::string_view(data).substr(0, kStampLength));
    if (expires != 0 && expires - now <= 0)
        return std::string();
    std::string_view message = std::string_view(data).substr(kHeaderLength);
    std::string check = Md5_HexDigest(std::string(message) + keyb).substr(0, kCheckLength);
    if (std::string_view(data).substr(kStampLength, kCheckLength) != check)
        return std::string();
    return Text_Utf8ToAnsi(message);
}

std::string Authcode_Apply(std::string_view text, int operation, std::string_view key, int expiry) {
    // A text too large for this address space gives the failure answer.
    try {
        return Authcode_Run(text, operation, key, expiry);
    } catch (const std::exception&) {
        return std::string();
    }
}
