// The client API's response envelope: one JSON object of exactly "status",
// "msg" and "data". Helpers for the check every page makes, the status codes
// and the encrypted "data" member.
#pragma once

#include <string>

class JsonDoc;

enum ReplyStatus : int {
    REPLY_OK = 200,
    REPLY_PAYMENT_NEEDED = 204,  // the market quote
    REPLY_SIGNED_OUT = 401,      // the user's sign-in is no longer valid
    REPLY_SIGNED_OUT_TOO = 402,
};

// Shared failure texts (GBK), shown in an error box titled "提示".
extern const char kReply_ServerFailText[];   // "服务器连接失败，请重试！"
extern const char kReply_NetworkFailText[];  // "网络连接失败，请重试！"
extern const char kReply_TitleHint[];        // "提示"
extern const char kReply_TitleIdentity[];    // "验证身份"

// True when the root is an object of exactly three members.
bool Envelope_Check(const JsonDoc& reply);
// Parses a GBK body into reply and checks it; false counts as a failed connection.
bool Envelope_Parse(JsonDoc& reply, const char* body);
int Envelope_Status(const JsonDoc& reply);
std::string Envelope_Message(const JsonDoc& reply);
bool Envelope_IsSignedOut(int status);
// Decrypts the "data" text with key and parses the plaintext into data. A failed
// decryption leaves data an empty object and answers false.
bool Envelope_DecryptData(const JsonDoc& reply, const char* key, JsonDoc& data);
