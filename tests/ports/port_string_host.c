/* A C host on dorvel_port.h and dorvel.h, for the table of port strings
 * (port_strings.json): for each URI read from standard input, one line a
 * URI, it opens the port and reads slot 0, and prints one line:
 *
 *   DORVEL_PORT_ERR_NAME<TAB>the library's message   when the port does not open
 *   RESULT<TAB>result code<TAB>value of slot 0        when it does
 */
#include <stdio.h>
#include <string.h>

#include "dorvel.h"
#include "dorvel_port.h"

int main(void) {
    char uri[4096];
    while (fgets(uri, sizeof uri, stdin) != NULL) {
        uri[strcspn(uri, "\n")] = '\0';
        DorvelPort *port = NULL;
        const int32_t code = dorvel_port_open(uri, NULL, &port);
        if (code != DORVEL_PORT_OK) {
            printf("%s\t%s\n", dorvel_port_code_name(code), dorvel_port_last_error());
            continue;
        }
        DorvelHandle engine = Initialize(dorvel_port_api(port));
        BuzzerSetting setting;
        memset(&setting, 0, sizeof setting);
        setting.Flags = 0x01;
        const int32_t result = engine != NULL ? GetBuzzerSetting(engine, &setting) : RESULT_OUT_OF_MEMORY;
        Finalize(&engine);
        dorvel_port_close(port);
        printf("RESULT\t%d\t%u\n", (int)result, (unsigned)setting.Value[0]);
    }
    return 0;
}
