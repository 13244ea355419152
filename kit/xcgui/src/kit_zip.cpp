// kit_zip.cpp: reads one entry of a ZIP archive held in memory: stored or deflated entries, plain
// or under the classic ZIP encryption; the CRC-32 of the result is checked, so a wrong password
// or damaged data gives no entry.
#include "kit_core.h"
#include <zlib.h>

namespace kit {

namespace {
// Caps the declared uncompressed size at 256 MiB, so a damaged directory cannot make the inflate
// buffer huge.
const size_t kMaxEntry = 256u << 20;  // refuse absurd sizes from a damaged directory

// Little-endian reads, the byte order of every ZIP header field. Each caller checks its bounds
// before reading.
uint32_t U16(const unsigned char* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
uint32_t U32(const unsigned char* p) { return U16(p) | (U16(p + 2) << 16); }

// Makes names comparable: backslashes become slashes, ASCII capitals become lowercase and leading
// slashes are dropped, so "\Img\A.PNG" and "img/a.png" match.
std::string Norm(const std::string& s)
{
    std::string r = s;
    for (char& c : r) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    }
    while (!r.empty() && r[0] == '/') r.erase(0, 1);
    return r;
}

struct Keys {
    uint32_t k0 = 0x12345678u, k1 = 0x23456789u, k2 = 0x34567890u;
    // zlib's crc32 inverts the value on entry and on exit. Inverting around it gives the plain
    // one-byte table step the key schedule needs, and the mask keeps a 64-bit uLong within 32
    // bits.
    static uint32_t Crc(uint32_t crc, unsigned char b)
    {
        unsigned char one[1] = {b};
        return (uint32_t)~crc32(~crc & 0xFFFFFFFFu, one, 1);
    }
    void Update(unsigned char c)
    {
        k0 = Crc(k0, c);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1u;
        k2 = Crc(k2, (unsigned char)(k1 >> 24));
    }
    unsigned char Next()
    {
        uint32_t t = (k2 | 2u) & 0xFFFFu;
        return (unsigned char)((t * (t ^ 1u)) >> 8);
    }
    unsigned char Decrypt(unsigned char c)
    {
        // Each plaintext byte is fed back into the keys, so bytes must be decrypted strictly in
        // order from the first header byte.
        unsigned char p = (unsigned char)(c ^ Next());
        Update(p);
        return p;
    }
};
}  // namespace

bool Zip_Read(const void* zip, int len, const wchar_t* entry, const wchar_t* password, std::string* out)
{
    if (!zip || len < 22 || !entry || !out) return false;
    const unsigned char* z = static_cast<const unsigned char*>(zip);
    size_t n = (size_t)len;
    // end of central directory: search back over a possible comment
    size_t eocd = 0;
    bool found = false;
    // The comment after the end record can be up to 65535 bytes. For n = 70000 the scan stops at
    // 70000 - 22 - 65535 = 4443; for n = 100 it runs down to 0.
    size_t lowest = n > 22 + 65535 ? n - 22 - 65535 : 0;
    // Walks i from n - 22 down to lowest inclusive, so the last signature in the buffer wins.
    for (size_t i = n - 22 + 1; i-- > lowest;) {
        if (U32(z + i) == 0x06054b50u) {
            eocd = i;
            found = true;
            break;
        }
    }
    if (!found) return false;
    uint32_t count = U16(z + eocd + 10);
    size_t cd = U32(z + eocd + 16);
    std::string want = Norm(WToUtf8(entry));
    size_t p = cd;
    for (uint32_t i = 0; i < count; ++i) {
        // A record that overruns the buffer or lacks its signature ends the whole search with
        // false; it is not skipped.
        if (p + 46 > n || U32(z + p) != 0x02014b50u) return false;
        uint32_t flags = U16(z + p + 8), method = U16(z + p + 10), mtime = U16(z + p + 12);
        uint32_t crc = U32(z + p + 16);
        size_t csize = U32(z + p + 20), usize = U32(z + p + 24);
        size_t nameLen = U16(z + p + 28), extraLen = U16(z + p + 30), commentLen = U16(z + p + 32);
        size_t local = U32(z + p + 42);
        if (p + 46 + nameLen > n) return false;
        std::string name(reinterpret_cast<const char*>(z + p + 46), nameLen);
        // Advances before the name test, so the continue below lands on the next record.
        p += 46 + nameLen + extraLen + commentLen;
        if (Norm(name) != want) continue;
        if (local + 30 > n || U32(z + local) != 0x04034b50u) return false;
        // The local header has its own name and extra lengths, which may differ from the central
        // directory's, so the data offset comes from these.
        size_t data = local + 30 + U16(z + local + 26) + U16(z + local + 28);
        // Comparing csize against n - data avoids the overflow that data + csize could give.
        if (data > n || csize > n - data || usize > kMaxEntry) return false;
        std::string raw(reinterpret_cast<const char*>(z + data), csize);
        if (flags & 1u) {
            // Encrypted data starts with a 12-byte header; without it or a password there is
            // nothing to check.
            if (!password || raw.size() < 12) return false;
            Keys k;
            for (unsigned char c : WToUtf8(password)) k.Update(c);
            unsigned char last = 0;
            for (size_t j = 0; j < 12; ++j) last = k.Decrypt((unsigned char)raw[j]);
            // When bit 3 is set (sizes and CRC after the data), the header's last byte is checked
            // against the time's high byte instead of the CRC's.
            unsigned char check = (flags & 8u) ? (unsigned char)(mtime >> 8) : (unsigned char)(crc >> 24);
            if (last != check) return false;
            for (size_t j = 12; j < raw.size(); ++j) raw[j] = (char)k.Decrypt((unsigned char)raw[j]);
            raw.erase(0, 12);
        }
        std::string result;
        if (method == 0) {
            result.swap(raw);
        } else if (method == 8) {
            // Raw deflate (negative window bits, no zlib header), inflated in one Z_FINISH call
            // into a buffer of exactly usize bytes.
            result.resize(usize);
            z_stream s{};
            if (inflateInit2(&s, -MAX_WBITS) != Z_OK) return false;
            s.next_in = reinterpret_cast<Bytef*>(raw.data());
            s.avail_in = (uInt)raw.size();
            s.next_out = reinterpret_cast<Bytef*>(result.data());
            s.avail_out = (uInt)result.size();
            int rc = inflate(&s, Z_FINISH);
            size_t got = s.total_out;
            inflateEnd(&s);
            // Output longer than usize stops without Z_STREAM_END; shorter output fails the count.
            // Either way the entry is refused.
            if (rc != Z_STREAM_END || got != usize) return false;
        } else {
            return false;
        }
        // Also checks stored entries, whose size was not checked against usize before.
        if (result.size() != usize) return false;
        // Catches a wrong password that passed the one-byte header check, as well as damaged data.
        uint32_t c = (uint32_t)crc32(0L, reinterpret_cast<const Bytef*>(result.data()), (uInt)result.size());
        if (c != crc) return false;
        out->swap(result);
        return true;
    }
    return false;
}

}  // namespace kit
