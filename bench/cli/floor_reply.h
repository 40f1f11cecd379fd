/* The reply to a value request, as both floor clients read it:
 * 37 27 <setting> 1F <value> 00, the setting and value in decimal text. */
#ifndef DORVEL_BENCH_FLOOR_REPLY_H
#define DORVEL_BENCH_FLOOR_REPLY_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

enum { kSlots = 8, kFirstSetting = 119, kReplyCapacity = 128 };

/* The value the reply of count bytes gives for setting, or -1 when it is
 * not such a reply or names another setting. */
static inline long ValueOf(const uint8_t *reply, size_t count, int setting) {
    char text[kReplyCapacity + 1];
    int named = 0, used = 0;
    long value = 0;
    if (count < 3 || count > kReplyCapacity || reply[0] != 0x37 || reply[1] != 0x27 || reply[count - 1] != 0x00) {
        return -1;
    }
    memcpy(text, reply + 2, count - 2);
    text[count - 2] = '\0';
    if (sscanf(text, "%d\x1F%ld%n", &named, &value, &used) != 2 || named != setting || (size_t)used != count - 3) {
        return -1;
    }
    return value;
}

#endif
