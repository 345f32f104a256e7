/*
 * Checks how a web address is built from a host and a path: a row expects either one exact https
 * address or none. The host comes from a process-wide override that lasts for one test body, and
 * the last test asks for the host without setting an override.
 */
#include <gtest/gtest.h>

#include "platform/core/ProductWebHost.h"

namespace {

using platform::ProductWebHost;

// The destructor also runs when an ASSERT leaves the test early, so the override cannot reach the
// next test.
struct HostOverride {
    explicit HostOverride(QString host) { ProductWebHost::setHostOverride(std::move(host)); }
    ~HostOverride() { ProductWebHost::setHostOverride(std::nullopt); }
};

struct UrlCase {
    const char* host;
    const char* path;
    const char* url;  // empty: none
};

class ProductWebHostUrls : public ::testing::TestWithParam<UrlCase> {};

TEST_P(ProductWebHostUrls, AreHttpsOnTheHostAndNoneWithoutOne) {
    HostOverride host(QString::fromLatin1(GetParam().host));
    const auto url = ProductWebHost::url(QString::fromLatin1(GetParam().path));
    if (*GetParam().url == '\0') {
        EXPECT_FALSE(url) << url->toString().toStdString();
    } else {
        // Stops here when there is no address, since the next lines dereference it.
        ASSERT_TRUE(url);
        EXPECT_EQ(url->toString().toStdString(), GetParam().url);
        EXPECT_EQ(url->scheme(), "https");
    }
}

// The refused rows are an empty host, a host with a path or a user part, a path without its
// leading slash, and a path with two slashes, which would name another host.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProductWebHostUrls,
    ::testing::Values(UrlCase{"www.example.org", "/help?ref=app&kw=folders#continuity",
                              "https://www.example.org/help?ref=app&kw=folders#continuity"},
                      UrlCase{"example.org:8443", "/updater-linux", "https://example.org:8443/updater-linux"},
                      UrlCase{"", "/help?ref=app&kw=ocr#ocr", ""},
                      UrlCase{"evil.example/path", "/help", ""},
                      UrlCase{"user@example.org", "/help", ""},
                      UrlCase{"example.org", "help", ""},
                      UrlCase{"example.org", "//other.example/help", ""}));

TEST(ProductWebHost, TheBuildsHostIsAHostOrNone) {
    const QString host = ProductWebHost::host();
    EXPECT_TRUE(host.isEmpty() || ProductWebHost::isValidHost(host));
}

}  // namespace
