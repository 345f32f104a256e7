/*
 * Reads and sets the options of a SANE handle by name. find walks the descriptors to turn a name
 * into the index of an active option; set, number and rangeMax start from that index, and read
 * gathers sources, modes, resolutions, depths and the scan area into one ScannerOptions. Index and
 * descriptor are looked up anew on each call and not kept, because setting one SANE option can
 * change or deactivate others.
 */
#include "platform/scan/SaneOptions.h"

#include <sane/saneopts.h>

#include <QByteArray>
#include <algorithm>
#include <cstring>
#include <vector>

namespace platform::saneoptions {
namespace {

const SANE_Option_Descriptor* descriptor(SANE_Handle handle, SANE_Int index) {
    return sane_get_option_descriptor(handle, index);
}

QStringList stringList(const SANE_Option_Descriptor* d) {
    QStringList values;
    // Other types and constraints give an empty list. The string list itself ends with a null
    // pointer.
    if (d->type == SANE_TYPE_STRING && d->constraint_type == SANE_CONSTRAINT_STRING_LIST) {
        for (const SANE_String_Const* s = d->constraint.string_list; s != nullptr && *s != nullptr; ++s) {
            values << QString::fromUtf8(*s);
        }
    }
    return values;
}

std::optional<QString> stringValue(SANE_Handle handle, SANE_Int index, const SANE_Option_Descriptor* d) {
    if (d->type != SANE_TYPE_STRING || d->size <= 0) return std::nullopt;
    // One zero byte beyond the option's size keeps the text terminated even if the backend fills
    // all of it.
    std::vector<char> buffer(std::size_t(d->size) + 1, 0);
    if (sane_control_option(handle, index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) != SANE_STATUS_GOOD) {
        return std::nullopt;
    }
    return QString::fromUtf8(buffer.data());
}

double toDouble(const SANE_Option_Descriptor* d, SANE_Word word) {
    // Fixed values are 16.16 words, so 65536 stands for 1.0. Range limits and word lists of a
    // fixed option use the same form.
    return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : double(word);
}

bool usable(const SANE_Option_Descriptor* d) {
    return d != nullptr && SANE_OPTION_IS_ACTIVE(d->cap) && SANE_OPTION_IS_SETTABLE(d->cap);
}

// Numbers a range or word list allows; ranges give the usual scan values
// inside them.
std::vector<int> allowedNumbers(const SANE_Option_Descriptor* d) {
    std::vector<int> values;
    if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list != nullptr) {
        // The first word holds the count and the values follow: {3, 75, 150, 300} gives 75, 150
        // and 300. Adding 0.5 rounds fixed values to the nearest whole number.
        const SANE_Int count = d->constraint.word_list[0];
        for (SANE_Int i = 1; i <= count; ++i) values.push_back(int(toDouble(d, d->constraint.word_list[i]) + 0.5));
    } else if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range != nullptr) {
        const double low = toDouble(d, d->constraint.range->min);
        const double high = toDouble(d, d->constraint.range->max);
        // A range of 100 to 600 gives 100, 150, 200, 240, 300, 400 and 600.
        for (int value : {50, 75, 100, 150, 200, 240, 300, 400, 600, 1200, 2400, 4800}) {
            if (value >= low && value <= high) values.push_back(value);
        }
        // A range that holds none of these still offers its lower end: 8 to 16 gives 8.
        if (values.empty()) values.push_back(int(low + 0.5));
    }
    std::sort(values.begin(), values.end());
    // unique drops only equal neighbours, so the sort has to come first.
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

std::optional<double> rangeMax(SANE_Handle handle, const char* name) {
    const auto index = find(handle, name);
    if (!index) return std::nullopt;
    const auto* d = descriptor(handle, *index);
    // Limits in pixels or without a unit are no use for an area in millimetres.
    if (d->unit != SANE_UNIT_MM || d->constraint_type != SANE_CONSTRAINT_RANGE) return std::nullopt;
    return toDouble(d, d->constraint.range->max);
}

}  // namespace

std::optional<SANE_Int> find(SANE_Handle handle, const char* name) {
    SANE_Int count = 0;
    const auto* first = descriptor(handle, 0);
    // Option 0 holds the number of options, itself included, so the search runs from 1 to count -
    // 1.
    if (first == nullptr || sane_control_option(handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) {
        return std::nullopt;
    }
    for (SANE_Int i = 1; i < count; ++i) {
        const auto* d = descriptor(handle, i);
        // Inactive options are passed over, so one cannot hide an active option of the same name
        // further on.
        if (d != nullptr && d->name != nullptr && std::strcmp(d->name, name) == 0 && SANE_OPTION_IS_ACTIVE(d->cap)) {
            return i;
        }
    }
    return std::nullopt;
}

SANE_Status set(SANE_Handle handle, const char* name, const QString& value) {
    const auto index = find(handle, name);
    if (!index) return SANE_STATUS_UNSUPPORTED;
    const auto* d = descriptor(handle, *index);
    if (!usable(d)) return SANE_STATUS_UNSUPPORTED;
    SANE_Int info = 0;
    switch (d->type) {
    case SANE_TYPE_BOOL: {
        // Any other text, not just "no", switches the option off.
        SANE_Bool flag = (value == QLatin1String("yes") || value == QLatin1String("true") || value == QLatin1String("1"))
                             ? SANE_TRUE
                             : SANE_FALSE;
        return sane_control_option(handle, *index, SANE_ACTION_SET_VALUE, &flag, &info);
    }
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
        // A larger size means an array of words, which a single number cannot fill.
        if (d->size != sizeof(SANE_Word)) return SANE_STATUS_UNSUPPORTED;
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (!ok) return SANE_STATUS_INVAL;
        // The cast cuts towards zero, so half is added away from zero first: 2.6 becomes 3 and
        // -2.6 becomes -3.
        SANE_Word word = d->type == SANE_TYPE_FIXED ? SANE_FIX(number) : SANE_Word(number + (number < 0 ? -0.5 : 0.5));
        return sane_control_option(handle, *index, SANE_ACTION_SET_VALUE, &word, &info);
    }
    case SANE_TYPE_STRING: {
        QByteArray text = value.toUtf8();
        // The size counts the terminating zero, so an option of size 6 takes at most 5 bytes of
        // UTF-8.
        if (text.size() >= d->size) return SANE_STATUS_INVAL;
        // As large as the option says, since the backend may use the whole size and not just the
        // text.
        std::vector<char> buffer(std::size_t(d->size), 0);
        std::memcpy(buffer.data(), text.constData(), std::size_t(text.size()));
        return sane_control_option(handle, *index, SANE_ACTION_SET_VALUE, buffer.data(), &info);
    }
    // Buttons and groups have no value to set from text.
    default: return SANE_STATUS_UNSUPPORTED;
    }
}

std::optional<double> number(SANE_Handle handle, const char* name) {
    const auto index = find(handle, name);
    if (!index) return std::nullopt;
    const auto* d = descriptor(handle, *index);
    if ((d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) || d->size != sizeof(SANE_Word)) return std::nullopt;
    SANE_Word word = 0;
    if (sane_control_option(handle, *index, SANE_ACTION_GET_VALUE, &word, nullptr) != SANE_STATUS_GOOD) {
        return std::nullopt;
    }
    return toDouble(d, word);
}

// An option the device lacks leaves its fields as ScannerOptions initialises them. Duplex can be
// offered in three ways, and any one of them sets duplexOffered.
ScannerOptions read(SANE_Handle handle) {
    ScannerOptions options;
    if (const auto index = find(handle, SANE_NAME_SCAN_SOURCE)) {
        const auto* d = descriptor(handle, *index);
        options.sources = stringList(d);
        options.source = stringValue(handle, *index, d).value_or(QString());
        for (const QString& source : options.sources) {
            // Matches part of a source name in any case, such as "ADF Duplex"; the adf-mode list
            // below needs the exact entry "Duplex".
            if (source.contains(QLatin1String("Duplex"), Qt::CaseInsensitive)) options.duplexOffered = true;
        }
    }
    if (const auto index = find(handle, SANE_NAME_SCAN_MODE)) {
        const auto* d = descriptor(handle, *index);
        options.modes = stringList(d);
        options.mode = stringValue(handle, *index, d).value_or(QString());
    }
    if (const auto index = find(handle, "adf-mode")) {
        if (stringList(descriptor(handle, *index)).contains(QLatin1String("Duplex"))) options.duplexOffered = true;
    }
    if (const auto index = find(handle, "duplex")) {
        // The switch being there is enough; its present value is not read.
        if (descriptor(handle, *index)->type == SANE_TYPE_BOOL) options.duplexOffered = true;
    }
    if (const auto index = find(handle, SANE_NAME_SCAN_RESOLUTION)) {
        options.resolutions = allowedNumbers(descriptor(handle, *index));
        // Stays 0 when the value cannot be read; the depth below falls back to 8.
        options.resolution = int(number(handle, SANE_NAME_SCAN_RESOLUTION).value_or(0) + 0.5);
    }
    if (const auto index = find(handle, SANE_NAME_BIT_DEPTH)) {
        options.depths = allowedNumbers(descriptor(handle, *index));
        options.depth = int(number(handle, SANE_NAME_BIT_DEPTH).value_or(8));
    }
    const auto width = rangeMax(handle, SANE_NAME_SCAN_BR_X);
    const auto height = rangeMax(handle, SANE_NAME_SCAN_BR_Y);
    // Set only when both limits are known, since one side alone makes no area.
    if (width && height) options.maximumArea = QSizeF(*width, *height);
    return options;
}

}  // namespace platform::saneoptions
