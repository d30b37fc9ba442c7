/*
 * Looks up one named argument and converts it to the type the caller wants, or gives the fallback.
 * The readers go through FindArg, so a missing key and arguments that are not a map look the same
 * to them, as nullptr.
 */
#include "channel_args.h"

#include <cmath>
#include <limits>

namespace mv {

const embed::Value *FindArg(const embed::Value &args, const QString &name) { return args.find(name); }

bool ArgBool(const embed::Value &args, const QString &name, bool fallback)
{
    const embed::Value *v = FindArg(args, name);
    return v && v->isBool() ? v->toBool() : fallback;
}

int64_t ArgInt(const embed::Value &args, const QString &name, int64_t fallback)
{
    const embed::Value *v = FindArg(args, name);
    if (!v)
        return fallback;
    if (v->isInt())
        return v->toInt();
    if (v->isDouble()) {
        const double d = v->toDouble();
        if (std::isnan(d))
            return fallback;
        // Converting a double outside the integer range is undefined; hold it at the end.
        if (d >= 9223372036854775808.0)
            return std::numeric_limits<int64_t>::max();
        // -2^63 itself fits, so only values below it are held. The upper test uses >= because 2^63
        // is one past the largest integer.
        if (d < -9223372036854775808.0)
            return std::numeric_limits<int64_t>::min();
        // 2.9 gives 2 and -2.9 gives -2.
        return static_cast<int64_t>(std::trunc(d));
    }
    return fallback;
}

double ArgDouble(const embed::Value &args, const QString &name, double fallback)
{
    const embed::Value *v = FindArg(args, name);
    if (!v)
        return fallback;
    if (v->isDouble())
        return v->toDouble();
    // Integers beyond 2^53 may be rounded to a nearby double.
    if (v->isInt())
        return double(v->toInt());
    return fallback;
}

QString ArgString(const embed::Value &args, const QString &name, const QString &fallback)
{
    const embed::Value *v = FindArg(args, name);
    return v && v->isString() ? v->toString() : fallback;
}

QByteArray ArgBytes(const embed::Value &args, const QString &name)
{
    const embed::Value *v = FindArg(args, name);
    return v && v->isBytes() ? v->toBytes() : QByteArray();
}

int32_t ClampToInt32(int64_t value)
{
    // The tests come before the cast: 5000000000 gives 2147483647 instead of losing its upper
    // bits.
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

} // namespace mv
