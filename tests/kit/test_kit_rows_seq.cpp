// The row sequence the tree and the list view keep their rows in, against a plain vector of the
// same rows through seeded runs of insertions, removals and height changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../../kit/xcgui/src/kit_rows_seq.h"

namespace {
using kit::RowSeq;

struct ModelRow {
    RowSeq::Entry e;
    RowSeq::Ref ref;
};

// Everything the sequence answers, compared with the model row by row.
void Expect_Same(const RowSeq& s, const std::vector<ModelRow>& m, const char* what, int step)
{
    SCOPED_TRACE(testing::Message() << what << " at step " << step);
    ASSERT_EQ(s.Size(), m.size());
    int64_t top = 0;
    RowSeq::Ref walk = m.empty() ? RowSeq::kNone : s.At(0);
    for (size_t i = 0; i < m.size(); ++i) {
        ASSERT_EQ(walk, m[i].ref) << "row " << i;
        ASSERT_EQ(s.At(i), m[i].ref) << "row " << i;
        ASSERT_EQ(s.Index(m[i].ref), i);
        ASSERT_EQ(s.Get(m[i].ref).key, m[i].e.key);
        ASSERT_EQ(s.Get(m[i].ref).aux, m[i].e.aux);
        ASSERT_EQ(s.Top(i), top);
        if (m[i].e.h > 0) {
            for (int64_t y : {top, top + m[i].e.h - 1}) ASSERT_EQ(s.Find(y), i) << "offset " << y;
        }
        top += m[i].e.h;
        walk = s.Next(walk);
    }
    EXPECT_EQ(walk, RowSeq::kNone);
    EXPECT_EQ(s.Total(), top);
    EXPECT_EQ(s.At(m.size()), RowSeq::kNone);
    EXPECT_EQ(s.Find(top), m.size());
    EXPECT_EQ(s.Find(-1), 0u);
}

struct Mix {
    const char* name;
    int insert, erase, height;  // weights of the operations
    int maxRun;                 // rows an insertion or a removal takes at most
    bool front;                 // insertions go before the first row
};

TEST(KitRowSeq, AnswersAsAVectorOfTheSameRowsThroughSeededOperations)
{
    const Mix mixes[] = {
        {"runs in and out anywhere", 4, 3, 2, 12, false},
        {"single rows before the first", 6, 1, 1, 1, true},
        {"long runs, heights of zero and more", 3, 3, 4, 200, false},
        {"removals outweigh insertions", 3, 5, 1, 30, false},
    };
    for (const Mix& mix : mixes) {
        std::mt19937 rng(20240611u);
        RowSeq s;
        std::vector<ModelRow> m;
        int64_t nextKey = 1;
        auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
        for (int step = 0; step < 3000; ++step) {
            int op = pick(mix.insert + mix.erase + mix.height);
            if (op < mix.insert) {
                size_t pos = mix.front ? 0 : (size_t)pick((int)m.size() + 2);  // past the end appends
                size_t k = 1 + (size_t)pick(mix.maxRun);
                std::vector<RowSeq::Entry> run(k);
                for (RowSeq::Entry& e : run) e = RowSeq::Entry{nextKey++, pick(8), pick(4) * 10};
                std::vector<RowSeq::Ref> refs;
                s.Insert(pos, run.data(), run.size(), &refs);
                ASSERT_EQ(refs.size(), k);
                pos = std::min(pos, m.size());
                for (size_t i = 0; i < k; ++i) m.insert(m.begin() + (ptrdiff_t)(pos + i), ModelRow{run[i], refs[i]});
            } else if (op < mix.insert + mix.erase) {
                if (m.empty()) continue;
                size_t pos = (size_t)pick((int)m.size());
                size_t k = std::min(m.size() - pos, 1 + (size_t)pick(mix.maxRun));
                std::vector<int64_t> gone;
                s.Erase(pos, k, &gone);
                std::vector<int64_t> want;
                for (size_t i = pos; i < pos + k; ++i) want.push_back(m[i].e.key);
                ASSERT_EQ(gone, want) << mix.name << " at step " << step;
                m.erase(m.begin() + (ptrdiff_t)pos, m.begin() + (ptrdiff_t)(pos + k));
            } else {
                if (m.empty()) continue;
                ModelRow& r = m[(size_t)pick((int)m.size())];
                r.e.h = pick(5) * 7;
                s.SetHeight(r.ref, r.e.h);
            }
            if (step % 50 == 0 || step == 2999) Expect_Same(s, m, mix.name, step);
            if (HasFatalFailure()) return;
        }
    }
}

// Rows that always come at one end, the order that makes a plain search tree a list, keep their
// positions without a deep descent: 200 000 rows each way, then all out in one run.
TEST(KitRowSeq, RowsAddedAtOneEndKeepTheirPlacesAndLeaveInOneRun)
{
    for (bool front : {false, true}) {
        SCOPED_TRACE(front ? "before the first row" : "after the last row");
        const size_t n = 200000;
        RowSeq s;
        std::vector<RowSeq::Ref> refs(n);
        for (size_t i = 0; i < n; ++i) {
            RowSeq::Entry e{(int64_t)i, 0, 3};
            std::vector<RowSeq::Ref> one;
            s.Insert(front ? 0 : s.Size(), &e, 1, &one);
            refs[i] = one[0];
        }
        ASSERT_EQ(s.Size(), n);
        EXPECT_EQ(s.Total(), (int64_t)n * 3);
        for (size_t i : {(size_t)0, n / 3, n - 1}) {
            size_t row = front ? n - 1 - i : i;
            EXPECT_EQ(s.Index(refs[i]), row);
            EXPECT_EQ(s.Get(s.At(row)).key, (int64_t)i);
            EXPECT_EQ(s.Find((int64_t)row * 3 + 2), row);
        }
        std::vector<int64_t> gone;
        s.Erase(0, n, &gone);
        EXPECT_EQ(s.Size(), 0u);
        ASSERT_EQ(gone.size(), n);
        EXPECT_EQ(gone.front(), front ? (int64_t)n - 1 : 0);
    }
}

}  // namespace
