/* com_register: reads, and on request writes, one register of a motor on a
   serial port through the communication library, from C.

     cc -std=c99 com_register.c -I PREFIX/include -L PREFIX/bin \
        -l:Wux_Com_control.so -Wl,-rpath,PREFIX/bin -o com_register
     ./com_register PORT REGISTER [VALUE]

   PORT n is /dev/ttyS<n-1>, or the entry COM<n> of the folder named by
   WUX_COM_DIR. The motor is addressed as 255. Prints the library's version
   and the register's value (before and after a write). Exit status 0 when
   the motor answered (and holds VALUE after a write), 1 otherwise, 2 for a
   bad command line (a number outside -2147483648 to 2147483647 among them),
   before anything is sent. */
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <Wux_Com_control.h>

enum { MotorAddress = 255 };

/* A whole argument as a number from -2147483648 to 2147483647 (decimal, or
   0x hex): a larger one would be cut to another value on its way to the
   motor. */
static int ReadNumber(const char* text, long* value) {
  char* end = NULL;
  long long number = 0;
  errno = 0;
  number = strtoll(text, &end, 0);
  if (end == text || *end != '\0') {
    fprintf(stderr, "com_register: not a number: %s\n", text);
    return 0;
  }
  if (errno == ERANGE || number < INT32_MIN || number > INT32_MAX) {
    fprintf(stderr, "com_register: %s is outside -2147483648 to 2147483647\n", text);
    return 0;
  }
  *value = (long)number;
  return 1;
}

int main(int argc, char** argv) {
  long port = 0;
  long reg = 0;
  long value = 0;
  char version[10] = {0}; /* the library writes at most 9 characters and a NUL */
  int length = 0;
  int32_t before = 0;
  int32_t after = 0;

  /* Every argument is checked before anything is sent. */
  if ((argc != 3 && argc != 4) || !ReadNumber(argv[1], &port) || !ReadNumber(argv[2], &reg) ||
      (argc == 4 && !ReadNumber(argv[3], &value))) {
    fprintf(stderr, "usage: com_register PORT REGISTER [VALUE]\n");
    return 2;
  }

  if (GetDLLVersion(version, &length) != 1) return 1;
  printf("Wux_Com_control %s\n", version);

  /* A serial link at 19200 baud; the port stays open between the calls. */
  if (Configure((int)port, MotorAddress, 1, 5) != 1) {
    printf("COM%ld cannot be used\n", port);
    return 1;
  }
  setCacheStatus(1);

  if (GetRegister(MotorAddress, (int)reg, &before) != 1) {
    printf("no answer on COM%ld\n", port);
    ClosePort();
    return 1;
  }
  printf("register %ld: %ld\n", reg, (long)before);

  if (argc == 4) {
    if (PutRegister(MotorAddress, (int)reg, (int)value) != 1 ||
        GetRegister(MotorAddress, (int)reg, &after) != 1) {
      printf("writing register %ld failed\n", reg);
      ClosePort();
      return 1;
    }
    printf("register %ld: %ld\n", reg, (long)after);
  }
  ClosePort();
  return argc == 4 && after != (int32_t)value ? 1 : 0;
}
