/* A library that has Initialize and none of the other six exports. */
void *Initialize(const void *port) {
    (void)port;
    return 0;
}
