// Small growable stack for the JSON engine's iterative walks (parse, copy,
// release, print, merge): no exceptions, a failed push answers false.
#pragma once

#include <cstddef>
#include <cstring>

#include "service/json_node.h"

// Growth copies items with memcpy, so T must be trivially copyable; Top, Pop and At check no
// bounds and need a nonempty stack or a valid index.
template <typename T>
class JsonStack {
public:
    // Nothing is allocated here: the first push allocates initial items and each later growth
    // doubles the room.
    explicit JsonStack(size_t initial = 64) : m_room(initial) {}
    ~JsonStack() { Json_Free(m_items); }
    JsonStack(const JsonStack&) = delete;
    JsonStack& operator=(const JsonStack&) = delete;

    bool Push(const T& item) {
        // m_roomUsed is 0 until the first allocation, so the first push always allocates.
        if (m_count == m_roomUsed()) {
            size_t room = m_items ? m_room * 2 : m_room;
            T* grown = static_cast<T*>(Json_Alloc(room * sizeof(T)));
            if (!grown)
                return false;
            if (m_items) {
                std::memcpy(static_cast<void*>(grown), m_items, m_count * sizeof(T));
                Json_Free(m_items);
            }
            m_items = grown;
            m_room = room;
            m_allocated = true;
        }
        m_items[m_count++] = item;
        return true;
    }
    T& Top() { return m_items[m_count - 1]; }
    T Pop() { return m_items[--m_count]; }
    bool Empty() const { return m_count == 0; }
    size_t Count() const { return m_count; }
    size_t Room() const { return m_allocated ? m_room : 0; }
    T& At(size_t i) { return m_items[i]; }

private:
    size_t m_roomUsed() const { return m_allocated ? m_room : 0; }
    T* m_items = nullptr;
    size_t m_count = 0;
    size_t m_room;
    bool m_allocated = false;
};
