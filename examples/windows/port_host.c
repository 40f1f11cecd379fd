/* A C host on the port library (DorvelPort.dll) and the module (Dorvel.dll):
   port_host URI reads the printer's eight buzzer values through the port the
   URI names (tcp://192.0.2.10, COM5, sim:FILE, ...) and prints them on one
   line, as "port host: 1 3 2 5 1 0 4 10". Build it with mingw-w64:
     i686-w64-mingw32-gcc -I include port_host.c -L lib -lDorvelPort -lDorvel
   or with the import libraries DorvelPort.lib and Dorvel.lib. */
#include <stdio.h>
#include <string.h>

#include "dorvel_port.h"

int main(int argc, char **argv) {
    DorvelPort *port = NULL;
    DorvelHandle engine;
    BuzzerSetting setting;
    int32_t result;
    int i;
    if (argc != 2) {
        fprintf(stderr, "usage: port_host URI\n");
        return 2;
    }
    if (dorvel_port_open(argv[1], NULL, &port) != DORVEL_PORT_OK) {
        fprintf(stderr, "port host: %s\n", dorvel_port_last_error());
        return 1;
    }
    engine = Initialize(dorvel_port_api(port));
    memset(&setting, 0, sizeof setting);
    setting.Flags = 0xFF;
    result = GetBuzzerSetting(engine, &setting);
    Finalize(&engine);
    if (dorvel_port_close(port) != DORVEL_PORT_OK) {
        fprintf(stderr, "port host: %s\n", dorvel_port_last_error());
        return 1;
    }
    if (result != RESULT_OK) {
        fprintf(stderr, "port host: GetBuzzerSetting returned %d\n", (int)result);
        return 1;
    }
    printf("port host:");
    for (i = 0; i < 8; ++i) {
        printf(" %u", (unsigned)setting.Value[i]);
    }
    printf("\n");
    return 0;
}
