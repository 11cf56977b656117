// A table of invalid calls against a layer's log items: each case makes its
// call twice and must get its item's HRESULT, be counted twice, report
// nothing else, and (unless the item is quiet) say one line naming the item
// and the call. Every item of the list needs a case, or a place among those
// the table leaves out (and says why).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/d3d9/log.h"

namespace lensora::test {

template <class Item, class Objects>
struct LogCase {
    Item item;
    const char* call;  // the name the report carries
    std::function<HRESULT(Objects&)> invalid;
    std::function<void(Objects&)> before{};
    std::function<void(Objects&)> after{};
};

template <class Item, class Objects>
void CheckLogCases(Objects& objects, const std::vector<LogCase<Item, Objects>>& cases, const std::set<Item>& leftOut,
                   const char* prefix) {
    const unsigned itemCount = static_cast<unsigned>(Item::COUNT);
    auto totalReports = [&] {
        unsigned total = 0;
        for (unsigned i = 0; i < itemCount; ++i) total += log::LogItemCount(static_cast<Item>(i));
        return total;
    };
    std::set<Item> covered;
    for (const auto& c : cases) {
        const std::string name = log::LogItemName(c.item);
        SCOPED_TRACE(name);
        covered.insert(c.item);
        if (c.before) c.before(objects);
        // The reset below would also wipe a GL error the end-of-process check is there to see.
        if constexpr (std::is_same_v<Item, d3d9::LogItem>) {
            EXPECT_EQ(log::LogItemCount(d3d9::LogItem::GL_ERROR), 0u) << "a GL error before this case";
        }
        log::ResetLogItems<Item>();
        ::testing::internal::CaptureStderr();
        const HRESULT first = c.invalid(objects);
        const HRESULT second = c.invalid(objects);
        const std::string err = ::testing::internal::GetCapturedStderr();
        const unsigned count = log::LogItemCount(c.item);
        const unsigned total = totalReports();
        if (c.after) c.after(objects);
        EXPECT_EQ(first, log::LogItemResult(c.item));
        EXPECT_EQ(second, first);
        EXPECT_EQ(count, 2u) << "counted every time";
        EXPECT_EQ(total, 2u) << "and nothing else reported";
        size_t lines = 0;
        for (size_t at = err.find("[" + name + "]"); at != std::string::npos; at = err.find("[" + name + "]", at + 1))
            ++lines;
        if (log::BookOf<Item>().info(static_cast<unsigned>(c.item)).kind == log::Kind::Quiet) {
            EXPECT_EQ(lines, 0u) << err;
        } else {
            EXPECT_EQ(lines, 1u) << "said once: " << err;
            EXPECT_NE(err.find(std::string(prefix) + ": " + c.call + ": "), std::string::npos) << err;
        }
    }
    for (unsigned i = 0; i < itemCount; ++i) {
        const auto item = static_cast<Item>(i);
        EXPECT_TRUE(covered.count(item) || leftOut.count(item)) << log::LogItemName(item) << " has no case";
    }
}

}  // namespace lensora::test
