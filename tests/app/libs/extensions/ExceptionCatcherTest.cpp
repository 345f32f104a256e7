/*
 * Checks the bridge that turns thrown exceptions into Error values, in its two forms: one reports
 * through a result and an error place, the other returns the body's value or throws the Error.
 * Both convert platform and standard library exceptions and hand an existing Error on as it is.
 * Thrown objects of other kinds pass through untouched.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/libs/extensions/ExceptionCatcher.h"
#include "platform/core/Exception.h"

using platform::Error;
using vellumo::catchingException;
using vellumo::ExceptionCatcher;

TEST(ExceptionCatcher, RaisedExceptionsBecomeErrorsAndStopTheBlock) {
    struct Case {
        std::string name;
        std::function<void()> raise;
        QString domain;
        QVariantMap userInfo;
    };
    // A platform exception gives its name as the domain, a library exception its type name with
    // the text under "what". Only an Error handed on has a code of its own, 7; the others get 0.
    const std::vector<Case> cases{
        {"platform exception",
         [] {
             throw platform::Exception("NSInvalidArgumentException", "bad page", {{"page", 3}});
         },
         "NSInvalidArgumentException",
         {{"page", 3}}},
        {"platform exception without user info", [] { throw platform::Exception("NSGenericException", "reason"); },
         "NSGenericException", {}},
        {"library exception", [] { throw std::runtime_error("disk full"); }, "std::runtime_error", {{"what", "disk full"}}},
        {"standard library call", [] { (void)std::vector<int>{}.at(1); }, "std::out_of_range", {}},
        {"error handed on", [] { throw Error("Inner", 7, {{"k", "v"}}); }, "Inner", {{"k", "v"}}},
    };
    for (const auto& c : cases) {
        bool after = false;
        // Filled beforehand, so the checks show that the old domain and code are replaced and not
        // merely left.
        Error error("preset", 99);
        const bool ran = ExceptionCatcher::zvCatchException(
            [&] {
                c.raise();
                after = true;
            },
            &error);
        EXPECT_FALSE(ran) << c.name;
        EXPECT_FALSE(after) << c.name << ": the rest of the block did not run";
        EXPECT_EQ(error.domain(), c.domain) << c.name;
        EXPECT_EQ(error.code(), c.name == "error handed on" ? 7 : 0) << c.name;
        // The wording of this exception belongs to the standard library in use, so only the
        // presence of the text is checked.
        if (c.name != "standard library call") {
            EXPECT_EQ(error.userInfo(), c.userInfo) << c.name;
        } else {
            EXPECT_TRUE(error.userInfo().contains("what"));
        }
    }
}

TEST(ExceptionCatcher, ABlockThatRaisesNothingLeavesTheErrorPlaceAlone) {
    Error error("preset", 99, {{"kept", true}});
    int runs = 0;
    EXPECT_TRUE(ExceptionCatcher::zvCatchException([&] { ++runs; }, &error));
    EXPECT_EQ(runs, 1);
    // Success is told by the result alone: the error place is not cleared, so callers must look at
    // the result before reading it.
    EXPECT_EQ(error, Error("preset", 99, {{"kept", true}}));
}

TEST(ExceptionCatcher, OtherThrownObjectsTravelOn) {
    Error error;
    // An int does not derive from std::exception, so there is nothing to convert. It reaches the
    // caller with its type intact, and the error place stays as it was.
    EXPECT_THROW(ExceptionCatcher::zvCatchException([] { throw 42; }, &error), int);
    EXPECT_TRUE(error.domain().isEmpty());
    EXPECT_THROW(catchingException([] { throw std::string("not an exception"); }), std::string);
}

TEST(CatchingException, ReturnsTheBodysValueOrThrowsTheError) {
    EXPECT_EQ(catchingException([] { return 42; }), 42);
    EXPECT_TRUE(catchingException([] { return true; }));
    // A unique_ptr cannot be copied, so this compiles only if the body's value is moved out to the
    // caller.
    auto owned = catchingException([] { return std::make_unique<int>(5); });
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(*owned, 5);
    int calls = 0;
    catchingException([&] { ++calls; });
    EXPECT_EQ(calls, 1);

    bool gotValue = false;
    try {
        // The return type is spelled out because a body that only throws would be deduced as void,
        // leaving nothing to assign.
        gotValue = catchingException([]() -> bool { throw platform::Exception("WebKitPrintException", "no printer"); });
        // Reached only if nothing was thrown; without it such a run would skip the handler and
        // pass.
        ADD_FAILURE() << "no error thrown";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "WebKitPrintException");
        EXPECT_EQ(error.code(), 0);
    }
    EXPECT_FALSE(gotValue);

    // An error from an inner bridge reaches the outer caller unchanged.
    try {
        // The inner call has already made an Error of the logic_error. The outer one must not wrap
        // it again, so the domain still gives the original type.
        catchingException([] { catchingException([] { throw std::logic_error("inner"); }); });
        ADD_FAILURE() << "no error thrown";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "std::logic_error");
        EXPECT_EQ(error.userInfo().value("what").toString(), "inner");
        EXPECT_NE(error.description().indexOf("inner"), -1);
    }
}
