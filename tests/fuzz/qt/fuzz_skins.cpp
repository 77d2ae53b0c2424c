// Fuzz target: the skin package reader, on any bytes; every skin it names is also built.
#include <cstdint>

#include <QByteArray>
#include <QString>

#include "app/skins.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const auto package = kv::app::SkinPackage::parse(bytes, &error);
    if (!package) {
        if (error.isEmpty()) __builtin_trap();  // a refused package says why
        return 0;
    }
    for (const QString& name : package->names()) {
        QString why;
        const auto skin = package->load(name, &why);
        if (!skin && why.isEmpty()) __builtin_trap();
        if (skin && skin->name != name) __builtin_trap();
    }
    return 0;
}
