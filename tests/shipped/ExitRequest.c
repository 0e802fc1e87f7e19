/* Asks every running Vandra main window to exit, as a second instance does at
   start, so that a check of the shipped program can end it the way users do. */
#include <windows.h>
#include <stdio.h>

int main(void) {
    UINT exitMessage = RegisterWindowMessageA("TQ_VANDRA_EXIT");
    int asked = 0;
    HWND previous = NULL;
    HWND found;
    while ((found = FindWindowExA(NULL, previous, "ScWindow_Vandra", NULL)) != NULL) {
        DWORD_PTR ignored;
        SendMessageTimeoutA(found, exitMessage, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
        ++asked;
        previous = found;
    }
    printf("asked %d window(s) to exit\n", asked);
    return asked ? 0 : 1;
}
