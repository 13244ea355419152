// Test-side client for the fake client API's control paths: scenario switch, one-shot
// overrides, the request log and the cipher cross-check. Plain WinHTTP, no program code.
#pragma once

#include <string>
#include <vector>

class FakeApi {
 public:
  // Base address from the environment variable TARVOMI_FAKE_API (set by the harness for
  // tests registered with FAKE_API), e.g. "http://127.0.0.1:43121/".
  FakeApi();
  explicit FakeApi(const char* base);

  // The base address ending with "/", or "" when none is known.
  std::string Base() const { return base_; }
  bool Ok() const { return port_ != 0; }

  // Selects a named scenario (fixtures/scenarios/<name>.json).
  bool SetScenario(const char* name);
  // Queues fixture variants by name for a request path such as "client/init.php"; each
  // request to it takes the next one, then the scenario answers again.
  bool Override(const char* path, const std::vector<std::string>& variants);
  // The same with a JSON array text whose items are variant names or inline variants,
  // e.g. R"(["failing", {"status":401,"msg":"x","data":{}}])".
  bool OverrideJson(const char* path, const std::string& variantsJson);
  // Scenario "default", no overrides, echo off, clock offset of the scenario, empty log.
  bool Reset();
  bool SetEcho(bool on);
  // The server's clock offset (a PC clock wrong by as much); the init answer announces
  // the server's clock minus the "t" it gets as "data.offset".
  bool SetClockOffset(long long seconds);
  // The "data.offset" the init answer gives a client that sends t (the client's
  // Time_UnixText(0)), as the program holds it after its init check.
  long long AnnouncedOffset(const std::string& t);

  // The request log as a JSON array text ("" on failure); entries hold "method",
  // "target", "path", "query", "headers", "body_b64", "body_len", "variant".
  std::string LogJson();
  bool ClearLog();

  // The service's response cipher: op "encrypt" or "decrypt"; text as raw bytes; key
  // null for the server's key; expiry in seconds (encrypt only, 0 = none); now in Unix
  // seconds for the stamp or the expiry check (0 = the server's clock). Returns the
  // result bytes (cipher text, or the decrypted message bytes), "" when refused.
  std::string Cipher(const char* op, const std::string& text, const char* key = nullptr,
                     long long expiry = 0, long long now = 0);

  // One request to a target under the base ("/_control/state", "client/init.php?t=1").
  // Returns the HTTP status (0 when no answer came) and stores the body in *body.
  int Request(const char* method, const char* target, const std::string& requestBody,
              std::string* body);

  // Helpers, exposed for tests that build control bodies themselves.
  static std::string JsonQuote(const std::string& text);
  static std::string Base64Encode(const std::string& bytes);
  static std::string Base64Decode(const std::string& text);

 private:
  void Init(const char* base);

  std::string base_;
  std::wstring host_;
  int port_ = 0;
};
