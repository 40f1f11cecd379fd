// The abstract builder every command class derives from, the shape of the
// constant size tables beside each class, and the walk over them.
#ifndef DORVEL_COMMANDS_CMD_BASE_H
#define DORVEL_COMMANDS_CMD_BASE_H

#include <cstddef>
#include <cstdint>

namespace dorvel {

// One entry of a size table: a command key and its size in bytes (or, for
// LookupKeyValue, any value). Every table ends with an entry of key 0.
struct KeyValueEntry {
    uint32_t key;
    uint32_t value;
};

// Walks table from its first entry: the value of the first entry with key,
// or 0 at the closing entry. Key 0 and a null table give 0.
uint32_t WalkKeyTable(uint32_t key, const KeyValueEntry *table);

// A direct index over a key table, built from the table at compile time so
// that the table stays the one source of its keys and values: entry k holds
// what WalkKeyTable gives for key k, for every k below Limit (0 for keys the
// table does not hold, for key 0 and for keys after the closing entry).
template <uint32_t Limit>
class KeyIndex {
public:
    template <size_t N>
    constexpr explicit KeyIndex(const KeyValueEntry (&table)[N]) : values_{} {
        size_t end = 0;
        while (end < N && table[end].key != 0) {
            ++end;
        }
        // Backwards, so that the first entry of a key is the one kept.
        for (size_t i = end; i > 0; --i) {
            values_[table[i - 1].key] = table[i - 1].value;
        }
    }

    // The value of key; 0 for any key the table does not hold.
    constexpr uint32_t operator()(uint32_t key) const { return key < Limit ? values_[key] : 0; }

    // Whether every key of table is below Limit (checked where an index is
    // built, so that no key falls outside it).
    template <size_t N>
    static constexpr bool Covers(const KeyValueEntry (&table)[N]) {
        for (size_t i = 0; i < N && table[i].key != 0; ++i) {
            if (table[i].key >= Limit) {
                return false;
            }
        }
        return true;
    }

private:
    uint32_t values_[Limit];
};

// A stateless command builder.
class CLumoCmdBase {
public:
    virtual ~CLumoCmdBase();

    // Writes the command of key into out. *len holds the room in out on
    // entry and the command's size after status 0; on any other status
    // neither *len nor out has changed. Statuses: 0 built, 1 key 0 or a null
    // pointer, 3 out too short, 4 key not built by this class.
    virtual int32_t BuildCommand(uint32_t key, uint8_t *out, uint32_t *len) = 0;

    // The value that table gives for key, or 0.
    virtual uint32_t LookupKeyValue(uint32_t key, const KeyValueEntry *table);

protected:
    // The build contract shared by the table-driven builders: the argument
    // tests, then the size against the room, then the bytes. size is the
    // class table's size for key (0 when absent); bytes is null when the
    // class builds nothing for key.
    static int32_t BuildFromTable(uint32_t key, uint8_t *out, uint32_t *len, uint32_t size, const uint8_t *bytes);
};

}  // namespace dorvel

#endif
