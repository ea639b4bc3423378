#ifndef ZPCORE_PLATFORM_SHELL_H
#define ZPCORE_PLATFORM_SHELL_H

// Shell execution: an executable file runs directly; any other file opens
// with the command its extension's class has for the verb in the registry:
// the default value of HKEY_CLASSES_ROOT\.ext names the class, and that of
// HKEY_CLASSES_ROOT\<class>\shell\<verb>\command holds the command line,
// "%1" standing for the file. The command line is split into arguments
// before the file is put in, so no file name can change the command. There
// is no desktop: the show state is taken and has no effect.

#include "wintypes.h"

typedef struct _SHELLEXECUTEINFOW
{
    DWORD cbSize;
    DWORD fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void *lpIDList;
    LPCWSTR lpClass;
    void *hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;
    HANDLE hProcess;
} SHELLEXECUTEINFOW, *LPSHELLEXECUTEINFOW;

#define SEE_MASK_NOCLOSEPROCESS 0x00000040
#define SW_HIDE 0
#define SW_SHOW 5
#define SE_ERR_FNF 2
#define SE_ERR_NOASSOC 31
#define ERROR_NO_ASSOCIATION 1155L

BOOL ShellExecuteExW(LPSHELLEXECUTEINFOW info);

#endif // ZPCORE_PLATFORM_SHELL_H
