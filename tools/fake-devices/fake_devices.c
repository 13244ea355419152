/* A scripted stand-in for the phone tools: copied as adb.exe and fastboot.exe
   into a bin directory, it answers each command line from the script file
   "fake-devices.txt" beside it and appends the command line to
   "fake-devices.log" there, so that a test can see what ran and in which order.
   The directory may hold any character.

   Script: lines "= <tool> <arguments>" open the answer to that command; the
   n-th call of a command takes the n-th block with its header (the last one
   once they run out). Lines end as the Windows tools end them, with CR LF: a
   line feed of a text that no carriage return precedes is written as CR LF.
   A line "newline lf" before the first block writes line feeds as they stand.
   Inside a block:
     out TEXT / err TEXT   write TEXT to the standard output / error; escapes
                           \n \r \t \\ \xHH
     garbage-out N / garbage-err N
                           N pseudo-random bytes without a line end
     sleep MS              wait
     hang                  wait until ended from outside
     listen PORT           hold the local TCP port 127.0.0.1:PORT, then hang
     exit N                the exit code (0 when not given)
   Lines starting with "#" are comments. A command without a block answers on
   the standard error and exits with 1. Started without arguments, the program
   waits until it is ended, as a tool left running does. */
#include <winsock2.h>
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_LINE 8192

static wchar_t g_dir[MAX_PATH];
static int g_crlf = 1;

static void write_all(DWORD which, const char* data, size_t length)
{
    HANDLE h = GetStdHandle(which);
    while (length > 0 && h && h != INVALID_HANDLE_VALUE) {
        DWORD chunk = length > 65536 ? 65536 : (DWORD)length, done = 0;
        if (!WriteFile(h, data, chunk, &done, NULL) || done == 0) return;
        data += done;
        length -= done;
    }
}

static int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* Unescapes in place; answers the length. */
static size_t unescape(char* text)
{
    char* out = text;
    for (const char* p = text; *p; ++p) {
        if (*p != '\\' || !p[1]) {
            *out++ = *p;
            continue;
        }
        ++p;
        switch (*p) {
        case 'n': *out++ = '\n'; break;
        case 'r': *out++ = '\r'; break;
        case 't': *out++ = '\t'; break;
        case 'x':
            if (hex_value(p[1]) >= 0 && hex_value(p[2]) >= 0) {
                *out++ = (char)(hex_value(p[1]) * 16 + hex_value(p[2]));
                p += 2;
            } else {
                *out++ = 'x';
            }
            break;
        default: *out++ = *p; break;
        }
    }
    return (size_t)(out - text);
}

/* A text as the tool writes it: bare line feeds as CR LF unless the script
   asked for line feeds alone. */
static void write_text(DWORD which, const char* text, size_t length)
{
    size_t start = 0;
    for (size_t i = 0; i < length && g_crlf; ++i) {
        if (text[i] != '\n' || (i > 0 && text[i - 1] == '\r')) continue;
        write_all(which, text + start, i - start);
        write_all(which, "\r\n", 2);
        start = i + 1;
    }
    write_all(which, text + start, length - start);
}

static FILE* open_beside(const wchar_t* name, const wchar_t* mode)
{
    wchar_t path[MAX_PATH + 32];
    _snwprintf(path, MAX_PATH + 32, L"%ls%ls", g_dir, name);
    path[MAX_PATH + 31] = 0;
    return _wfopen(path, mode);
}

static void hang(void)
{
    for (;;) Sleep(INFINITE);
}

static void garbage(DWORD which, long count)
{
    static char buffer[4096];
    unsigned int seed = 0x9E3779B9u;
    while (count > 0) {
        long n = count > (long)sizeof buffer ? (long)sizeof buffer : count;
        for (long i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            char c = (char)(seed >> 16);
            if (c == '\n' || c == '\r') c = '#';
            buffer[i] = c;
        }
        write_all(which, buffer, (size_t)n);
        count -= n;
    }
}

static void listen_on(int port)
{
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) exit(3);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    struct sockaddr_in at;
    memset(&at, 0, sizeof at);
    at.sin_family = AF_INET;
    at.sin_port = htons((unsigned short)port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s == INVALID_SOCKET || bind(s, (struct sockaddr*)&at, sizeof at) != 0 || listen(s, 4) != 0) exit(3);
    write_text(STD_OUTPUT_HANDLE, "listening\n", 10);
    hang();
}

static void trim_end(char* line)
{
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = 0;
}

/* How many times the command ran before, from the log; then logs this call. */
static int count_and_log(const char* command)
{
    int seen = 0;
    FILE* f = open_beside(L"fake-devices.log", L"rb");
    if (f) {
        static char line[MAX_LINE];
        while (fgets(line, sizeof line, f)) {
            trim_end(line);
            if (strcmp(line, command) == 0) ++seen;
        }
        fclose(f);
    }
    f = open_beside(L"fake-devices.log", L"ab");
    if (f) {
        fprintf(f, "%s\n", command);
        fclose(f);
    }
    return seen;
}

int main(int argc, char** argv)
{
    if (argc < 2) hang();

    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(NULL, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 2;
    wchar_t* slash = wcsrchr(self, L'\\');
    const wchar_t* base = slash ? slash + 1 : self;
    size_t dirLength = (size_t)(base - self);
    memcpy(g_dir, self, dirLength * sizeof(wchar_t));
    g_dir[dirLength] = 0;

    static char command[MAX_LINE];
    size_t at = 0;
    for (const wchar_t* p = base; *p && *p != L'.' && at < 64; ++p)
        command[at++] = (char)((*p >= L'A' && *p <= L'Z') ? *p + 32 : *p);
    for (int i = 1; i < argc; ++i) {
        size_t len = strlen(argv[i]);
        if (at + len + 2 >= sizeof command) break;
        command[at++] = ' ';
        memcpy(command + at, argv[i], len);
        at += len;
    }
    command[at] = 0;
    const int call = count_and_log(command);

    FILE* script = open_beside(L"fake-devices.txt", L"rb");
    if (!script) {
        write_text(STD_ERROR_HANDLE, "fake-devices: no script\n", 24);
        return 1;
    }
    /* Find the block: the call-th with this header, else the last one. */
    static char line[MAX_LINE];
    long chosen = -1;
    int found = 0;
    int blocks = 0;
    while (fgets(line, sizeof line, script)) {
        trim_end(line);
        if (line[0] == '=') ++blocks;
        if (blocks == 0 && strcmp(line, "newline lf") == 0) g_crlf = 0;
        if (line[0] == '=' && line[1] == ' ' && strcmp(line + 2, command) == 0) {
            if (found <= call) chosen = ftell(script);
            ++found;
        }
    }
    if (chosen < 0) {
        fclose(script);
        write_text(STD_ERROR_HANDLE, "fake-devices: no answer for ", 28);
        write_text(STD_ERROR_HANDLE, command, strlen(command));
        write_text(STD_ERROR_HANDLE, "\n", 1);
        return 1;
    }
    fseek(script, chosen, SEEK_SET);
    int code = 0;
    while (fgets(line, sizeof line, script)) {
        trim_end(line);
        if (line[0] == '=') break;
        if (line[0] == '#' || line[0] == 0) continue;
        char* arg = strchr(line, ' ');
        if (arg) *arg++ = 0;
        else arg = line + strlen(line);
        if (strcmp(line, "out") == 0 || strcmp(line, "err") == 0) {
            size_t len = unescape(arg);
            write_text(line[0] == 'o' ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, arg, len);
        } else if (strcmp(line, "garbage-out") == 0) {
            garbage(STD_OUTPUT_HANDLE, atol(arg));
        } else if (strcmp(line, "garbage-err") == 0) {
            garbage(STD_ERROR_HANDLE, atol(arg));
        } else if (strcmp(line, "sleep") == 0) {
            Sleep((DWORD)atol(arg));
        } else if (strcmp(line, "hang") == 0) {
            fclose(script);
            hang();
        } else if (strcmp(line, "listen") == 0) {
            fclose(script);
            listen_on(atoi(arg));
        } else if (strcmp(line, "exit") == 0) {
            code = atoi(arg);
        }
    }
    fclose(script);
    return code;
}
