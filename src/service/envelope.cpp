// The client API's response envelope (see envelope.h).
#include "service/envelope.h"

#include "service/authcode.h"
#include "service/json_doc.h"
#include "service/json_node.h"

const char kReply_ServerFailText[] =
    "服务器连接失败，请重试！";
const char kReply_NetworkFailText[] =
    "网络连接失败，请重试！";
const char kReply_TitleHint[] = "提示";
const char kReply_TitleIdentity[] = "验证身份";

bool Envelope_Check(const JsonDoc& reply) {
    // An array of three elements has the right count but is no envelope.
    return reply.GetType("") == JSON_OBJECT && reply.GetCount("") == 3;
}

// A null body is parsed as the empty text instead of being dereferenced; only the three-member
// object check decides success.
bool Envelope_Parse(JsonDoc& reply, const char* body) {
    reply.Parse(body ? body : "");
    return Envelope_Check(reply);
}

int Envelope_Status(const JsonDoc& reply) { return reply.GetInt("status"); }

std::string Envelope_Message(const JsonDoc& reply) { return reply.GetText("msg"); }

// Both 401 and 402 mean the sign-in is no longer valid, so callers test either status through this
// one check.
bool Envelope_IsSignedOut(int status) { return status == REPLY_SIGNED_OUT || status == REPLY_SIGNED_OUT_TOO; }

bool Envelope_DecryptData(const JsonDoc& reply, const char* key, JsonDoc& data) {
    // Authcode_Apply answers the empty text for a wrong key, a tampered or an expired field, and
    // the parse below then fails. A null key counts as empty.
    std::string plain = Authcode_Apply(reply.GetText("data"), AUTHCODE_DECRYPT, key ? key : "");
    return data.Parse(plain.c_str());
}
