/* probe.exe FILE...: for each file, one line with what Windows'
   GetPrivateProfileStringA gives for two keys of its [mac] section, each as
   hex bytes, or "-" when the key is absent (the default comes back). */
#include <windows.h>

#include <stdio.h>

static const char *const Keys[] = {"00-0C-29-3A-4B-5C", "00-0C-29-3A-4B-5D"};

int main(int argc, char **argv)
{
  static char Value[1 << 16];
  for (int A = 1; A < argc; A++) {
    printf("%s", argv[A]);
    for (int K = 0; K < 2; K++) {
      const DWORD N = GetPrivateProfileStringA("mac", Keys[K], "\x01", Value, sizeof Value, argv[A]);
      if (N == 1 && Value[0] == '\x01') {
        printf(" -");
        continue;
      }
      printf(" =");
      for (DWORD I = 0; I < N; I++)
        printf("%02x", (unsigned char)Value[I]);
    }
    printf("\n");
  }
  return 0;
}
