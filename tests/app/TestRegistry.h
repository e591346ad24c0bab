// The Qt Test classes of this executable register themselves here; main runs them all.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace varnel::test {

using TTestFactory = std::function<std::unique_ptr<QObject>()>;

inline std::vector<TTestFactory>& TestClasses() {
    static std::vector<TTestFactory> classes;
    return classes;
}

struct TRegisterTest {
    explicit TRegisterTest(TTestFactory factory) { TestClasses().push_back(std::move(factory)); }
};

}  // namespace varnel::test

#define VARNEL_REGISTER_QTEST(Class) \
    static const ::varnel::test::TRegisterTest registerTest##Class([] { return std::make_unique<Class>(); })
