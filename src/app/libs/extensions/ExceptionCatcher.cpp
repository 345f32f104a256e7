/*
 * Runs a block and converts what it throws into one Error value. Each handler fills a local error,
 * and the caller's place is written once after the try, so a null pointer is accepted and merely
 * loses the details.
 */
#include "app/libs/extensions/ExceptionCatcher.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "platform/core/Exception.h"

namespace vellumo {
namespace {

// The demangled text comes from malloc, hence std::free as the deleter; if demangling fails, the
// raw name is used.
QString typeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type.name());
}

}  // namespace

bool ExceptionCatcher::zvCatchException(const std::function<void()>& block, platform::Error* error) {
    platform::Error caught;
    try {
        block();
        return true;
    } catch (const platform::Error& raised) {
        caught = raised;
    } catch (const platform::Exception& raised) {
        caught = platform::Error(raised.name(), 0, raised.userInfo());
    } catch (const std::exception& raised) {
        // typeid on the reference yields the thrown object's own type, such as std::runtime_error,
        // not the base class.
        caught = platform::Error(typeName(typeid(raised)), 0, {{QStringLiteral("what"), QString::fromUtf8(raised.what())}});
    }
    if (error) *error = caught;
    return false;
}

}  // namespace vellumo
