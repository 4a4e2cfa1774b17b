/* Runs a Windows program with standard handles that a Unix runner cannot
 * make under Wine, and prints how it ended: its exit status, then what it
 * wrote to each handle that this launcher reads back, one line each, with
 * bytes outside printable ASCII as \xNN.
 *
 *   windows_handles SETUP PROGRAM
 *
 * SETUP is one of:
 *   full-pipe           standard output a named pipe in PIPE_NOWAIT mode,
 *                       already full: a write succeeds and writes nothing
 *   protected-output    standard output a pipe whose handle is protected
 *                       from closing
 *   console-error       standard error a console, standard input a folder
 *   console-output      standard output a console, standard input a folder
 *   console-input       standard input a console where "212" is typed,
 *                       standard output the full pipe
 *   message-pipe        standard input a named pipe read in message mode,
 *                       holding the messages "212\n" and "rest"
 *   empty-message-first the same, with an empty message before them
 *   late-nowait-pipe    standard input a named pipe in PIPE_NOWAIT mode,
 *                       written "21", "2\n" and "rest" a while apart once
 *                       the program has started
 * Standard input is "212" from a pipe unless SETUP says otherwise, and what
 * is not a console or the full pipe is a pipe read back here. A console is
 * a screen buffer of its own, read back from its first two rows. What the
 * program left of a named pipe's input is read back too. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

static SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, NULL, TRUE};

static void fail(const char *what) {
  fprintf(stderr, "windows_handles: %s failed: error %lu\n", what,
          GetLastError());
  exit(2);
}

/* A pipe: the end the child gets is inheritable, the other is ours. */
static void make_pipe(HANDLE *read_end, HANDLE *write_end, int child_reads) {
  if (!CreatePipe(read_end, write_end, &inheritable, 1 << 16)) fail("CreatePipe");
  if (!SetHandleInformation(child_reads ? *write_end : *read_end,
                            HANDLE_FLAG_INHERIT, 0))
    fail("SetHandleInformation");
}

static HANDLE input_of(const char *text) {
  HANDLE read_end, write_end;
  DWORD written;
  make_pipe(&read_end, &write_end, 1);
  if (!WriteFile(write_end, text, (DWORD)strlen(text), &written, NULL))
    fail("WriteFile");
  CloseHandle(write_end);
  return read_end;
}

static HANDLE folder(void) {
  HANDLE handle = CreateFileA(".", GENERIC_READ, FILE_SHARE_READ, &inheritable,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
  if (handle == INVALID_HANDLE_VALUE) fail("CreateFile of a folder");
  return handle;
}

/* A named pipe whose server end writes without waiting, filled until a
 * write takes nothing; the client end stays open, unread. */
static HANDLE full_pipe(HANDLE *client) {
  char filler[512];
  DWORD written;
  HANDLE server = CreateNamedPipeA(
      "\\\\.\\pipe\\windows_handles_full", PIPE_ACCESS_OUTBOUND,
      PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 4096, 0, &inheritable);
  if (server == INVALID_HANDLE_VALUE) fail("CreateNamedPipe");
  *client = CreateFileA("\\\\.\\pipe\\windows_handles_full", GENERIC_READ, 0,
                        NULL, OPEN_EXISTING, 0, NULL);
  if (*client == INVALID_HANDLE_VALUE) fail("CreateFile of the pipe");
  memset(filler, 'f', sizeof filler);
  do {
    if (!WriteFile(server, filler, sizeof filler, &written, NULL))
      fail("filling the pipe");
  } while (written > 0);
  return server;
}

/* A named pipe whose client end, in the given mode, is the program's
 * standard input, and whose server end, ours, writes to it. */
static HANDLE input_pipe(HANDLE *server, DWORD type, DWORD mode) {
  const char *name = "\\\\.\\pipe\\windows_handles_input";
  HANDLE client;
  *server = CreateNamedPipeA(name, PIPE_ACCESS_OUTBOUND, type | PIPE_WAIT, 1,
                             4096, 4096, 0, NULL);
  if (*server == INVALID_HANDLE_VALUE) fail("CreateNamedPipe of the input");
  client = CreateFileA(name, GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0,
                       &inheritable, OPEN_EXISTING, 0, NULL);
  if (client == INVALID_HANDLE_VALUE) fail("CreateFile of the input pipe");
  if (!SetNamedPipeHandleState(client, &mode, NULL, NULL))
    fail("SetNamedPipeHandleState");
  return client;
}

static void send_text(HANDLE server, const char *text) {
  DWORD written;
  if (!WriteFile(server, text, (DWORD)strlen(text), &written, NULL))
    fail("WriteFile to the input pipe");
}

/* Run from a pipe, as the tests run it, this launcher has no console of
 * its own: it makes one, which the program shares. */
static void have_console(void) {
  if (GetConsoleWindow() == NULL && !AllocConsole() &&
      GetLastError() != ERROR_ACCESS_DENIED)
    fail("AllocConsole");
}

static HANDLE console(void) {
  HANDLE buffer;
  have_console();
  buffer = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            &inheritable,
                                            CONSOLE_TEXTMODE_BUFFER, NULL);
  if (buffer == INVALID_HANDLE_VALUE) fail("CreateConsoleScreenBuffer");
  return buffer;
}

/* A console input where "212" and Enter are typed. */
static HANDLE typed_console_input(void) {
  const wchar_t *typed = L"212\r";
  INPUT_RECORD keys[8];
  DWORD count = 0, written;
  HANDLE input;
  have_console();
  input = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                             OPEN_EXISTING, 0, NULL);
  if (input == INVALID_HANDLE_VALUE) fail("CreateFile of CONIN$");
  for (; *typed != L'\0'; ++typed) {
    for (int down = 1; down >= 0; --down) {
      INPUT_RECORD *key = &keys[count++];
      memset(key, 0, sizeof *key);
      key->EventType = KEY_EVENT;
      key->Event.KeyEvent.bKeyDown = down;
      key->Event.KeyEvent.wRepeatCount = 1;
      key->Event.KeyEvent.uChar.UnicodeChar = *typed;
      key->Event.KeyEvent.wVirtualKeyCode = *typed == L'\r' ? VK_RETURN : 0;
    }
  }
  if (!WriteConsoleInputW(input, keys, count, &written)) fail("WriteConsoleInput");
  return input;
}

static void print_bytes(const char *name, const char *bytes, DWORD length) {
  printf("%s: ", name);
  for (DWORD i = 0; i < length; ++i) {
    const unsigned char byte = (unsigned char)bytes[i];
    if (byte >= ' ' && byte <= '~' && byte != '\\')
      putchar(byte);
    else
      printf("\\x%02X", byte);
  }
  putchar('\n');
}

static void print_pipe(const char *name, HANDLE read_end) {
  static char bytes[1 << 16];
  DWORD length = 0, got;
  while (length < sizeof bytes &&
         ReadFile(read_end, bytes + length, sizeof bytes - length, &got, NULL) &&
         got > 0)
    length += got;
  print_bytes(name, bytes, length);
}

/* What is left in the input pipe once the program has ended. */
static void print_left(HANDLE client) {
  char bytes[256];
  DWORD available = 0, got = 0;
  if (!PeekNamedPipe(client, NULL, 0, NULL, &available, NULL))
    fail("PeekNamedPipe");
  if (available > sizeof bytes) available = sizeof bytes;
  if (available > 0 && !ReadFile(client, bytes, available, &got, NULL) &&
      GetLastError() != ERROR_MORE_DATA)
    fail("ReadFile of what is left");
  print_bytes("left", bytes, got);
}

/* The first two rows of a screen buffer, each up to its last non-blank
 * character, and the row of the cursor. */
static void print_console(const char *name, HANDLE buffer) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  for (SHORT row = 0; row < 2; ++row) {
    wchar_t text[256];
    char narrow[256];
    DWORD read = 0;
    COORD at = {0, row};
    char label[64];
    if (!ReadConsoleOutputCharacterW(buffer, text, 200, at, &read))
      fail("ReadConsoleOutputCharacter");
    while (read > 0 && text[read - 1] == L' ') --read;
    for (DWORD i = 0; i < read; ++i)
      narrow[i] = text[i] < 0x80 ? (char)text[i] : '?';
    snprintf(label, sizeof label, "%s row %d", name, row);
    print_bytes(label, narrow, read);
  }
  if (!GetConsoleScreenBufferInfo(buffer, &info)) fail("GetConsoleScreenBufferInfo");
  printf("%s cursor: row %d, column %d\n", name, info.dwCursorPosition.Y,
         info.dwCursorPosition.X);
}

/* A program that hangs fails its row, rather than the whole run. */
enum { program_time_limit_ms = 60 * 1000 };

int main(int argc, char **argv) {
  STARTUPINFOA start;
  PROCESS_INFORMATION process;
  HANDLE output_read = NULL, error_read = NULL;
  HANDLE full_client = NULL; /* open, unread, until the end */
  HANDLE console_buffer = NULL;
  HANDLE input_server = NULL, input_client = NULL;
  int protect_output = 0, late_input = 0;
  char command[1024];
  const char *setup;
  DWORD status;
  if (argc != 3) {
    fprintf(stderr, "usage: windows_handles SETUP PROGRAM\n");
    return 2;
  }
  setup = argv[1];
  memset(&start, 0, sizeof start);
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;

  if (strcmp(setup, "full-pipe") == 0) {
    start.hStdOutput = full_pipe(&full_client);
  } else if (strcmp(setup, "protected-output") == 0) {
    protect_output = 1;
  } else if (strcmp(setup, "console-error") == 0) {
    start.hStdInput = folder();
    start.hStdError = console_buffer = console();
  } else if (strcmp(setup, "console-output") == 0) {
    start.hStdInput = folder();
    start.hStdOutput = console_buffer = console();
  } else if (strcmp(setup, "console-input") == 0) {
    start.hStdInput = typed_console_input();
    start.hStdOutput = full_pipe(&full_client);
  } else if (strcmp(setup, "message-pipe") == 0 ||
             strcmp(setup, "empty-message-first") == 0) {
    start.hStdInput = input_client =
        input_pipe(&input_server, PIPE_TYPE_MESSAGE, PIPE_READMODE_MESSAGE);
    if (strcmp(setup, "empty-message-first") == 0) send_text(input_server, "");
    send_text(input_server, "212\n");
    send_text(input_server, "rest");
  } else if (strcmp(setup, "late-nowait-pipe") == 0) {
    start.hStdInput = input_client = input_pipe(
        &input_server, PIPE_TYPE_BYTE, PIPE_READMODE_BYTE | PIPE_NOWAIT);
    late_input = 1;
  } else {
    fprintf(stderr, "windows_handles: no setup %s\n", setup);
    return 2;
  }
  /* What the setup leaves: "212" in, and pipes read back here. */
  if (start.hStdInput == NULL) start.hStdInput = input_of("212");
  if (start.hStdOutput == NULL) make_pipe(&output_read, &start.hStdOutput, 0);
  if (start.hStdError == NULL) make_pipe(&error_read, &start.hStdError, 0);
  if (protect_output &&
      !SetHandleInformation(start.hStdOutput, HANDLE_FLAG_PROTECT_FROM_CLOSE,
                            HANDLE_FLAG_PROTECT_FROM_CLOSE))
    fail("protecting the output handle");

  snprintf(command, sizeof command, "\"%s\"", argv[2]);
  if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &start,
                      &process))
    fail("CreateProcess");
  if (late_input) {
    const char *pieces[] = {"21", "2\n", "rest"};
    for (int piece = 0; piece < 3; ++piece) {
      Sleep(200);
      send_text(input_server, pieces[piece]);
    }
  }
  /* The child holds its own copies now: ours must go, or the pipes would
   * never end. */
  if (output_read != NULL) {
    SetHandleInformation(start.hStdOutput, HANDLE_FLAG_PROTECT_FROM_CLOSE, 0);
    CloseHandle(start.hStdOutput);
    print_pipe("output", output_read);
  }
  if (error_read != NULL) {
    CloseHandle(start.hStdError);
    print_pipe("error", error_read);
  }
  if (WaitForSingleObject(process.hProcess, program_time_limit_ms) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    fprintf(stderr, "windows_handles: the program did not end within %d s\n",
            program_time_limit_ms / 1000);
    return 3;
  }
  GetExitCodeProcess(process.hProcess, &status);
  printf("status: %lu\n", status);
  if (console_buffer != NULL) print_console("console", console_buffer);
  if (input_client != NULL) print_left(input_client);
  CloseHandle(full_client);
  return 0;
}
