// The client API's response envelope (see envelope.h).
#include "service/envelope.h"

#include "service/authcode.h"
#include "service/json_doc.h"
#include "service/json_node.h"

const char kReply_ServerFailText[] =
    "\xB7\xFE\xCE\xF1\xC6\xF7\xC1\xAC\xBD\xD3\xCA\xA7\xB0\xDC\xA3\xAC\xC7\xEB\xD6\xD8\xCA\xD4\xA3\xA1";
const char kReply_NetworkFailText[] =
    "\xCD\xF8\xC2\xE7\xC1\xAC\xBD\xD3\xCA\xA7\xB0\xDC\xA3\xAC\xC7\xEB\xD6\xD8\xCA\xD4\xA3\xA1";
const char kReply_TitleHint[] = "\xCC\xE1\xCA\xBE";
const char kReply_TitleIdentity[] = "\xD1\xE9\xD6\xA4\xC9\xED\xB7\xDD";

bool Envelope_Check(const JsonDoc& reply) {
    // An array of three elements has the right count but is no envelope.
    return reply.GetType("") == JSON_OBJECT && reply.GetCount("") == 3;
}

bool Envelope_Parse(JsonDoc& reply, const char* body) {
    reply.Parse(body ? body : "");
    return Envelope_Check(reply);
}

int Envelope_Status(const JsonDoc& reply) { return reply.GetInt("status"); }

std::string Envelope_Message(const JsonDoc& reply) { return reply.GetText("msg"); }

bool Envelope_IsSignedOut(int status) { return status == REPLY_SIGNED_OUT || status == REPLY_SIGNED_OUT_TOO; }

bool Envelope_DecryptData(const JsonDoc& reply, const char* key, JsonDoc& data) {
    std::string plain = Authcode_Apply(reply.GetText("data"), AUTHCODE_DECRYPT, key ? key : "");
    return data.Parse(plain.c_str());
}
