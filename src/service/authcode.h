// The response-field cipher: MD5-keyed RC4 with a 4-character prefix, an expiry
// stamp and a 16-character check value, written in a form-safe Base64 where
// "+", "&" and "/" travel as "[a]", "[b]" and "[c]".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum AuthcodeOp : int {
    AUTHCODE_DECRYPT = 0,
    AUTHCODE_ENCRYPT = 1,
};

// Decrypting answers the GBK plaintext (the message inside is UTF-8), or the
// empty text for a wrong key, a tampered, truncated or expired text. Encrypting
// takes the GBK bytes as they are; expiry is in seconds from now (0: never).
// The clock is Time_UnixText corrected by "data.offset" of g_jsonInit.
std::string Authcode_Apply(std::string_view text, int operation, std::string_view key, int expiry = 0);

// The corrected clock the cipher uses: the value of Time_UnixText("data.offset").
int64_t Authcode_Now();
