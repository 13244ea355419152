// kit_rows_seq.h: rows in showing order as an implicit treap. Each node keeps the count and the
// height sum of its subtree and a link to its parent, so a position, a node's row, the row at a
// position and the row at an offset come in logarithmic time, a height changes in logarithmic
// time, and a run of k rows goes in or out in k plus logarithmic time. Random priorities keep
// the depth logarithmic whatever the order of insertions; walks of a run are iterative. Nodes
// live in one vector and are named by index: a Ref stays valid while its row is in the sequence.
// Self-contained (no kit headers), so it can be tested on its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kit {

class RowSeq {
public:
    typedef int Ref;
    static constexpr Ref kNone = -1;
    struct Entry {
        int64_t key = -1;  // the kind's name for the row
        int aux = 0;       // the kind's own (the tree: the depth)
        int h = 0;         // the row's height, summed for offsets
    };

    size_t Size() const { return root_ == kNone ? 0 : n_[(size_t)root_].cnt; }
    int64_t Total() const { return root_ == kNone ? 0 : n_[(size_t)root_].sum; }
    void Clear()
    {
        n_.clear();
        free_.clear();
        root_ = kNone;
    }
    void Assign(const std::vector<Entry>& run, std::vector<Ref>* refs = nullptr)
    {
        Clear();
        Insert(0, run.data(), run.size(), refs);
    }
    // Inserts the run before row pos (at the end when past it); refs gets the run's nodes in order.
    void Insert(size_t pos, const Entry* run, size_t k, std::vector<Ref>* refs = nullptr)
    {
        if (refs) refs->clear();
        if (!k) return;
        Ref mid = Build(run, k, refs), a, b;
        Split(root_, pos, &a, &b);
        root_ = Merge(Merge(a, mid), b);
        n_[(size_t)root_].p = kNone;
    }
    // Removes k rows from row pos; keys gets their keys in order.
    void Erase(size_t pos, size_t k, std::vector<int64_t>* keys = nullptr)
    {
        if (keys) keys->clear();
        if (!k || pos >= Size()) return;
        Ref a, b, mid, c;
        Split(root_, pos, &a, &b);
        Split(b, k, &mid, &c);
        // In order: down the left spine, then the right subtree of each node taken.
        std::vector<Ref> st;
        for (Ref x = mid; x != kNone || !st.empty();) {
            if (x != kNone) {
                st.push_back(x);
                x = n_[(size_t)x].l;
                continue;
            }
            x = st.back();
            st.pop_back();
            if (keys) keys->push_back(n_[(size_t)x].e.key);
            Ref r = n_[(size_t)x].r;
            free_.push_back(x);
            x = r;
        }
        root_ = Merge(a, c);
        if (root_ != kNone) n_[(size_t)root_].p = kNone;
    }
    size_t Index(Ref r) const
    {
        size_t i = Cnt(n_[(size_t)r].l);
        for (Ref x = r, p = n_[(size_t)r].p; p != kNone; x = p, p = n_[(size_t)p].p)
            if (n_[(size_t)p].r == x) i += Cnt(n_[(size_t)p].l) + 1;
        return i;
    }
    Ref At(size_t i) const
    {
        Ref x = root_;
        while (x != kNone) {
            size_t l = Cnt(n_[(size_t)x].l);
            if (i < l) {
                x = n_[(size_t)x].l;
            } else if (i == l) {
                return x;
            } else {
                i -= l + 1;
                x = n_[(size_t)x].r;
            }
        }
        return kNone;
    }
    const Entry& Get(Ref r) const { return n_[(size_t)r].e; }
    // The node of the next row, kNone after the last: a walk of k rows costs k plus the depth.
    Ref Next(Ref r) const
    {
        if (n_[(size_t)r].r != kNone) {
            r = n_[(size_t)r].r;
            while (n_[(size_t)r].l != kNone) r = n_[(size_t)r].l;
            return r;
        }
        Ref p = n_[(size_t)r].p;
        while (p != kNone && n_[(size_t)p].r == r) {
            r = p;
            p = n_[(size_t)p].p;
        }
        return p;
    }
    // The heights of the rows before row i.
    int64_t Top(size_t i) const
    {
        int64_t s = 0;
        for (Ref x = root_; x != kNone;) {
            const N& v = n_[(size_t)x];
            size_t l = Cnt(v.l);
            if (i <= l) {
                x = v.l;
            } else {
                s += Sum(v.l) + v.e.h;
                i -= l + 1;
                x = v.r;
            }
        }
        return s;
    }
    // The row holding offset y (rows of no height hold none); Size() at or past the end.
    size_t Find(int64_t y) const
    {
        if (y < 0) return 0;
        size_t idx = 0;
        for (Ref x = root_; x != kNone;) {
            const N& v = n_[(size_t)x];
            if (y < Sum(v.l)) {
                x = v.l;
                continue;
            }
            y -= Sum(v.l);
            if (y < v.e.h) return idx + Cnt(v.l);
            y -= v.e.h;
            idx += Cnt(v.l) + 1;
            x = v.r;
        }
        return Size();
    }
    void SetHeight(Ref r, int h)
    {
        int64_t d = (int64_t)h - n_[(size_t)r].e.h;
        n_[(size_t)r].e.h = h;
        for (Ref x = r; x != kNone; x = n_[(size_t)x].p) n_[(size_t)x].sum += d;
    }

private:
    struct N {
        Entry e;
        Ref l = kNone, r = kNone, p = kNone;
        uint32_t prio = 0;
        size_t cnt = 1;
        int64_t sum = 0;
    };
    std::vector<N> n_;
    std::vector<Ref> free_;
    Ref root_ = kNone;
    uint32_t seed_ = 0x9E3779B9u;

    size_t Cnt(Ref x) const { return x == kNone ? 0 : n_[(size_t)x].cnt; }
    int64_t Sum(Ref x) const { return x == kNone ? 0 : n_[(size_t)x].sum; }
    uint32_t Rand()
    {
        seed_ ^= seed_ << 13;
        seed_ ^= seed_ >> 17;
        seed_ ^= seed_ << 5;
        return seed_;
    }
    Ref New(const Entry& e)
    {
        Ref x;
        if (!free_.empty()) {
            x = free_.back();
            free_.pop_back();
        } else {
            x = (Ref)n_.size();
            n_.emplace_back();
        }
        N& v = n_[(size_t)x];
        v = N{};
        v.e = e;
        v.prio = Rand();
        v.sum = e.h;
        return x;
    }
    void Pull(Ref x)
    {
        N& v = n_[(size_t)x];
        v.cnt = 1 + Cnt(v.l) + Cnt(v.r);
        v.sum = v.e.h + Sum(v.l) + Sum(v.r);
        if (v.l != kNone) n_[(size_t)v.l].p = x;
        if (v.r != kNone) n_[(size_t)v.r].p = x;
    }
    // The first k rows of t into a, the rest into b. Recursion as deep as the treap.
    void Split(Ref t, size_t k, Ref* a, Ref* b)
    {
        if (t == kNone) {
            *a = *b = kNone;
            return;
        }
        size_t l = Cnt(n_[(size_t)t].l);
        if (k <= l) {
            Ref ll;
            Split(n_[(size_t)t].l, k, a, &ll);
            n_[(size_t)t].l = ll;
            Pull(t);
            *b = t;
        } else {
            Ref rr;
            Split(n_[(size_t)t].r, k - l - 1, &rr, b);
            n_[(size_t)t].r = rr;
            Pull(t);
            *a = t;
        }
        if (*a != kNone) n_[(size_t)*a].p = kNone;
        if (*b != kNone) n_[(size_t)*b].p = kNone;
    }
    Ref Merge(Ref a, Ref b)
    {
        if (a == kNone) return b;
        if (b == kNone) return a;
        if (n_[(size_t)a].prio > n_[(size_t)b].prio) {
            n_[(size_t)a].r = Merge(n_[(size_t)a].r, b);
            Pull(a);
            return a;
        }
        n_[(size_t)b].l = Merge(a, n_[(size_t)b].l);
        Pull(b);
        return b;
    }
    // A treap of the run in linear time: the right spine on a stack, then counts bottom-up.
    Ref Build(const Entry* run, size_t k, std::vector<Ref>* refs)
    {
        std::vector<Ref> spine;
        for (size_t i = 0; i < k; ++i) {
            Ref x = New(run[i]), last = kNone;
            if (refs) refs->push_back(x);
            while (!spine.empty() && n_[(size_t)spine.back()].prio < n_[(size_t)x].prio) {
                last = spine.back();
                spine.pop_back();
            }
            n_[(size_t)x].l = last;
            if (!spine.empty()) n_[(size_t)spine.back()].r = x;
            spine.push_back(x);
        }
        Ref root = spine.front();
        // Post-order: a node is pulled once both its subtrees are.
        std::vector<std::pair<Ref, bool>> st{{root, false}};
        while (!st.empty()) {
            auto [x, ready] = st.back();
            st.pop_back();
            if (ready) {
                Pull(x);
                continue;
            }
            st.push_back({x, true});
            if (n_[(size_t)x].r != kNone) st.push_back({n_[(size_t)x].r, false});
            if (n_[(size_t)x].l != kNone) st.push_back({n_[(size_t)x].l, false});
        }
        n_[(size_t)root].p = kNone;
        return root;
    }
};

}  // namespace kit
