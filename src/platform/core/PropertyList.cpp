/*
 * Converts between QVariant maps and libplist trees, and reads and writes such maps as files.
 * toNode and fromNode are the two recursive halves; the public methods wrap them, own the root of
 * the tree and free it once the result has been copied out. Reading goes from file to bytes to
 * tree to map, and writing goes the other way, ending in a temporary file that replaces the
 * target.
 */
#include "platform/core/PropertyList.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Property-list dates count seconds from 2001-01-01 00:00 UTC.
const QDateTime& referenceDate() {
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

// The caller owns the returned node until it is put into an array or dictionary, which then frees
// it with the rest of the tree. Null means the type has no property-list form.
plist_t toNode(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // A negative number wraps: -1 is stored as 18446744073709551615, and the cast in fromNode
        // turns it back into -1.
        return plist_new_uint(static_cast<std::uint64_t>(value.toLongLong()));
    case QMetaType::Float:
    case QMetaType::Double:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), static_cast<std::uint64_t>(bytes.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = referenceDate().msecsTo(value.toDateTime());
        // The seconds travel as a 32-bit number, so dates more than about 68 years from 2001 are
        // pinned to the nearest end of that range instead of overflowing.
        const qint64 limit = static_cast<qint64>(INT32_MAX) * 1000;
        const qint64 clamped = std::clamp(ms, -limit, limit);
        // Rounding down keeps the microseconds from going negative: -1500 ms becomes -2 s and
        // 500000 µs.
        const auto seconds = static_cast<std::int32_t>(std::floor(static_cast<double>(clamped) / 1000.0));
        const auto micros = static_cast<std::int32_t>((clamped - static_cast<qint64>(seconds) * 1000) * 1000);
        return plist_new_date(seconds, micros);
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList()) {
            // An item without a node is left out, so the items after it move up by one.
            if (plist_t node = toNode(item)) plist_array_append_item(array, node);
        }
        return array;
    }
    case QMetaType::QVariantHash:
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (plist_t node = toNode(it.value())) plist_dict_set_item(dict, it.key().toUtf8().constData(), node);
        }
        return dict;
    }
    // An invalid QVariant ends here too. Its entry is dropped from the container around it, and
    // the rest is still written.
    default:
        return nullptr;
    }
}

// Only borrows the node and returns copies, so the tree can be freed afterwards. An invalid
// QVariant marks a node to be skipped by the caller.
QVariant fromNode(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return QVariant(value != 0);
    }
    case PLIST_UINT: {
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return QVariant(static_cast<qlonglong>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return QVariant(value);
    }
    case PLIST_STRING: {
        char* text = nullptr;
        plist_get_string_val(node, &text);
        QString value = QString::fromUtf8(text ? text : "");
        // libplist hands out its own allocated copy of the text, which the caller must free.
        std::free(text);
        return QVariant(value);
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        // This pointer leads into the node itself, so it is not freed; the QByteArray below makes
        // the copy.
        const char* bytes = plist_get_data_ptr(node, &length);
        return QVariant(QByteArray(bytes, static_cast<qsizetype>(length)));
    }
    case PLIST_DATE: {
        std::int32_t seconds = 0;
        std::int32_t micros = 0;
        plist_get_date_val(node, &seconds, &micros);
        // Undoes the split in toNode: -2 s and 500000 µs give -1500 ms again. Anything finer than
        // a millisecond is lost.
        return QVariant(referenceDate().addMSecs(static_cast<qint64>(seconds) * 1000 + micros / 1000));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const std::uint32_t count = plist_array_get_size(node);
        for (std::uint32_t i = 0; i < count; ++i) {
            QVariant item = fromNode(plist_array_get_item(node, i));
            if (item.isValid()) list.append(item);
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        while (iter) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iter, &key, &item);
            // A null key marks the end of the dictionary and is the way out of this loop, as
            // `iter` itself stays set.
            if (!key) break;
            QVariant value = item ? fromNode(item) : QVariant();
            if (value.isValid()) map.insert(QString::fromUtf8(key), value);
            // The key is a copy that belongs to us, while `item` still belongs to the dictionary.
            std::free(key);
        }
        std::free(iter);
        return QVariant(map);
    }
    default:
        // Keys and UIDs have no settings counterpart.
        return {};
    }
}

}  // namespace

std::optional<QVariantMap> PropertyList::parse(const QByteArray& bytes, std::string* error) {
    // libplist takes a 32-bit length; a larger size would be cut by the cast below and only part
    // of the data parsed.
    if (bytes.size() > static_cast<qsizetype>(UINT32_MAX)) {
        if (error) *error = "the file is too large";
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), static_cast<std::uint32_t>(bytes.size()), &root);
    if (root == nullptr) {
        if (error) *error = "the file is not a property list";
        return std::nullopt;
    }
    if (plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        if (error) *error = "the property list is not a dictionary";
        return std::nullopt;
    }
    QVariantMap values = fromNode(root).toMap();
    plist_free(root);
    return values;
}

QByteArray PropertyList::toXml(const QVariantMap& values) {
    plist_t root = toNode(QVariant(values));
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    QByteArray bytes(xml, static_cast<qsizetype>(length));
    plist_to_xml_free(xml);
    plist_free(root);
    return bytes;
}

PropertyList::ReadResult PropertyList::readFile(const std::filesystem::path& file) {
    ReadResult result;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // A file that does not exist is no error: the status keeps its default, missing, and the
        // error text stays empty.
        if (std::filesystem::exists(file, ec)) {
            result.status = ReadStatus::unreadable;
            result.error = "the file cannot be opened";
        }
        return result;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        result.status = ReadStatus::unreadable;
        result.error = "the file cannot be read";
        return result;
    }
    // On failure parse() has already put its reason into result.error, so only the status is left
    // to set.
    if (auto values = parse(QByteArray::fromStdString(bytes), &result.error)) {
        result.status = ReadStatus::ok;
        result.values = std::move(*values);
    } else {
        result.status = ReadStatus::unreadable;
    }
    return result;
}

bool PropertyList::writeFileAtomically(const std::filesystem::path& file, const QVariantMap& values,
                                       std::string* error) {
    const QByteArray bytes = toXml(values);
    // The temporary file has to sit in the target's own folder, because rename() cannot move a
    // file across file systems.
    std::string temp = (file.parent_path() / (file.filename().string() + ".XXXXXX")).string();
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = std::string("cannot create a temporary file: ") + std::strerror(errno);
        return false;
    }
    auto fail = [&](const char* what) {
        // The message comes first, since close() and unlink() may overwrite errno.
        if (error) *error = std::string(what) + ": " + std::strerror(errno);
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    };
    if (::fchmod(fd, 0600) != 0) return fail("cannot set the file mode");
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<std::size_t>(left));
        if (written < 0) {
            // Interrupted by a signal before anything was written, so the same bytes are tried
            // again.
            if (errno == EINTR) continue;
            return fail("cannot write the file");
        }
        // write() may take fewer bytes than asked: if 4096 of 10000 are taken, the next round
        // offers the remaining 5904.
        data += written;
        left -= written;
    }
    // Flushed before the rename, or a crash could leave the final name on a file whose contents
    // never reached the disk.
    if (::fsync(fd) != 0) return fail("cannot flush the file");
    // fail() is not used from here on, because it would close the descriptor a second time.
    if (::close(fd) != 0) {
        if (error) *error = std::string("cannot close the file: ") + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    // Up to this call the old file is untouched, so each earlier failure leaves it as it was.
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        if (error) *error = std::string("cannot replace the file: ") + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace platform
