/*
 * Finds, ends and starts processes, and performs a few desktop and system actions through Win32
 * calls. Both kill methods walk a process snapshot with forEachProcessNamed; the one taking a hash
 * also compares the program's file description, read by getFileDescription, before it ends
 * anything. startProcess blocks and collects output, while shellExecute goes through the shell and
 * blocks only on request. Handles are closed in the function that opened them.
 */
#include "commonfunc.h"

#include <zpcore/platform/clock.h>
#include <zpcore/platform/foreground.h>
#include <zpcore/platform/process.h>
#include <zpcore/platform/security.h>
#include <zpcore/platform/shell.h>

#include <QtCore/QProcess>

#include <cstring>
#include <string>

namespace ZPCore {

namespace {

// The longest pause between two outputs, not a limit on the whole run.
const int silenceLimitMs = 30000;

bool enableDebuggingRight()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token))
        return false;
    TOKEN_PRIVILEGES privileges;
    std::memset(&privileges, 0, sizeof privileges);
    LookupPrivilegeValueW(nullptr, SE_DEBUG_NAME, &privileges.Privileges[0].Luid);
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr);
    // A privilege the account does not hold is "not all assigned".
    const bool enabled = GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return enabled;
}

// Calls visit with the id of every running process of that image name.
template <typename Visit>
void forEachProcessNamed(const QString &imageName, Visit visit)
{
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return;
    PROCESSENTRY32W entry;
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        // The whole name must match, in the same case: "App.exe" does not find "app.exe".
        if (QString::fromWCharArray(entry.szExeFile) == imageName)
            visit(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
}

} // namespace

// Keys are image names and values are file descriptions; a process is ended only when both match.
// One name may have several descriptions, and each pair gets a fresh snapshot. True means that a
// process of such a name was seen, not that it was ended.
bool CommonFunc::killProcess(const QMultiHash<QString, QString> &processes)
{
    bool found = false;
    for (auto it = processes.constBegin(); it != processes.constEnd(); ++it) {
        const QString &description = it.value();
        forEachProcessNamed(it.key(), [&](DWORD id) {
            // Found, even when it cannot be opened or is another program.
            found = true;
            HANDLE process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, id);
            if (!process) {
                // The debug privilege is asked for only after a refusal, and the second attempt is
                // made whether or not it was granted.
                enableDebuggingRight();
                process = OpenProcess(PROCESS_ALL_ACCESS, FALSE, id);
            }
            if (!process)
                return;
            WCHAR path[MAX_PATH];
            std::memset(path, 0, sizeof path);
            K32GetModuleFileNameExW(process, nullptr, path, MAX_PATH);
            if (getFileDescription(QString::fromWCharArray(path)) == description)
                TerminateProcess(process, 0);
            CloseHandle(process);
        });
    }
    return found;
}

// Goes by name alone, with no look at the description. It asks just for the right to terminate,
// and processes that refuse it are passed over.
void CommonFunc::killProcessByName(const QString &imageName)
{
    forEachProcessNamed(imageName, [](DWORD id) {
        const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id);
        if (!process)
            return;
        TerminateProcess(process, 9);
        CloseHandle(process);
    });
}

// Returns standard output and error mixed in one text; empty when the program does not start.
QString CommonFunc::startProcess(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments, QIODevice::ReadWrite);
    QByteArray output;
    if (process.waitForStarted()) {
        // Each wait starts a new 30 seconds: a program that prints every 10 seconds may run on for
        // hours, while one that goes silent is killed below. The wait also fails at once when the
        // program ends.
        while (process.waitForReadyRead(silenceLimitMs))
            output += process.readAll();
        // Picks up what is still buffered when the last wait has failed.
        output += process.readAll();
    }
    process.kill();
    // Lets the killed process finish before the QProcess object is destroyed.
    process.waitForFinished();
    // Read as a zero-terminated text.
    return QString::fromUtf8(output.constData());
}

// Returns 0 once the shell has accepted the request and -1 otherwise; the program's exit code is
// not reported.
int CommonFunc::shellExecute(QString file, QString verb, QString parameters, bool show, bool wait)
{
    // The wide copies live in named variables because info keeps bare pointers to them during the
    // call.
    const std::wstring fileText = file.toStdWString();
    const std::wstring verbText = verb.toStdWString();
    const std::wstring parametersText = parameters.toStdWString();
    SHELLEXECUTEINFOW info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    // A null verb asks for the default action of the file type.
    info.lpVerb = verb.isEmpty() ? nullptr : verbText.c_str();
    info.lpFile = file.isEmpty() ? nullptr : fileText.c_str();
    info.lpParameters = parameters.isEmpty() ? nullptr : parametersText.c_str();
    info.nShow = show ? SW_SHOW : SW_HIDE;
    if (!ShellExecuteExW(&info))
        return -1;
    // The shell may serve a request without starting a process. Then there is no handle, and wait
    // has no effect.
    if (info.hProcess) {
        if (wait)
            WaitForSingleObject(info.hProcess, INFINITE);
        CloseHandle(info.hProcess);
    }
    return 0;
}

// Tests for an enabled membership in the Administrators group, so an administrator's process that
// was not elevated gives false. A failed check counts as false too.
bool CommonFunc::isRunAsAdmin()
{
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                  0, &administrators))
        return false;
    BOOL member = FALSE;
    const bool checked = CheckTokenMembership(nullptr, administrators, &member);
    FreeSid(administrators);
    return checked && member;
}

void CommonFunc::setForegroundWindow(HWND window)
{
    if (!IsWindow(window))
        return;
    // Windows lets a process take the foreground while a key is going down.
    if (!(GetKeyState(VK_MENU) & 0x8000))
        keybd_event(VK_MENU, 0, KEYEVENTF_EXTENDEDKEY, 0);
    SetForegroundWindow(window);
    if (!(GetKeyState(VK_MENU) & 0x8000))
        keybd_event(VK_MENU, 0, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
}

// Sets the system's local time from the date and clock fields as they read, without converting
// from the time zone of dateTime. False when the system refuses, such as for lack of the
// privilege.
bool CommonFunc::setTime(QDateTime dateTime)
{
    SYSTEMTIME time;
    std::memset(&time, 0, sizeof time);
    const QDate date = dateTime.date();
    const QTime clock = dateTime.time();
    time.wYear = WORD(date.year());
    time.wMonth = WORD(date.month());
    time.wDay = WORD(date.day());
    time.wHour = WORD(clock.hour());
    time.wMinute = WORD(clock.minute());
    time.wSecond = WORD(clock.second());
    time.wMilliseconds = WORD(clock.msec());
    return SetLocalTime(&time) != FALSE;
}

} // namespace ZPCore
