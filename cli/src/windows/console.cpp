// Windows: the arguments from GetCommandLineW in UTF-8, the console's
// output code page UTF-8, and terminal controls on for a console's output.
#include "console.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "dorvel_common/wide_text.h"

namespace dorvel_cli {
namespace {

std::vector<std::string> g_arguments;
std::vector<char *> g_pointers;

void AllowTerminalControls(DWORD which) {
    const HANDLE console = GetStdHandle(which);
    DWORD mode = 0;
    if (GetConsoleMode(console, &mode)) {
        SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
}

}  // namespace

void PrepareConsole(int &argc, char **&argv) {
    SetConsoleOutputCP(CP_UTF8);
    AllowTerminalControls(STD_OUTPUT_HANDLE);
    AllowTerminalControls(STD_ERROR_HANDLE);
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        g_arguments.push_back(dorvel::common::Narrow(wide[i], wcslen(wide[i])));
    }
    LocalFree(wide);
    for (std::string &argument : g_arguments) {
        g_pointers.push_back(&argument[0]);
    }
    g_pointers.push_back(nullptr);
    argc = count;
    argv = g_pointers.data();
}

}  // namespace dorvel_cli
