/* A minimal C host: a port that accepts everything, a ring test, and the
 * argument rules. Exits 0 when every call answered as documented, and prints
 * the version of the headers it was built with. */
#include <stdio.h>

#include <dorvel.h>
#include <dorvel_version.h>

#if DORVEL_VERSION_MAJOR != 1
#error "these headers are not of Dorvel 1"
#endif

static unsigned sent;

static uint32_t DORVEL_CALL Receive(uint8_t *buffer, uint32_t capacity, uint32_t *received, int32_t timeout) {
    (void)buffer;
    (void)capacity;
    (void)timeout;
    *received = 0;
    return 0;
}

static uint32_t DORVEL_CALL Send(const uint8_t *data, uint32_t count, uint32_t *written, int32_t timeout) {
    (void)data;
    (void)timeout;
    sent += count;
    *written = count;
    return 0;
}

static uint32_t DORVEL_CALL BeforeSend(void) { return 0; }

int main(void) {
    PortApi port = {0};
    BuzzerRingParam ring = {5, 10};
    DorvelHandle engine;
    port.Usable = 1;
    port.Receive = Receive;
    port.Send = Send;
    port.BeforeSend = BeforeSend;
    engine = Initialize(&port);
    if (engine == NULL) {
        return 1;
    }
    if (TestBuzzerRing(engine, &ring) != RESULT_OK || sent != 30) {
        return 2;
    }
    if (TestBuzzerRing(engine, NULL) != RESULT_NULL_ARGUMENT) {
        return 3;
    }
    Finalize(&engine);
    if (engine != NULL) {
        return 4;
    }
    printf("c host: ok, Dorvel %s\n", DORVEL_VERSION_STRING);
    return 0;
}
