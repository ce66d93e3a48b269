// The serialiser of a settings record: one operation that stores the record's fields
// into a storing archive and reads them back from a loading one.
#pragma once

#include "foundation/BinArchive.h"

namespace velmor {

class CSerializeCallback {
public:
    virtual ~CSerializeCallback() = default;
    // Archive errors are thrown as CExcptFile.
    virtual int Invoke(CBinArchive& archive) = 0;
};

// A serialiser made of a plain function; 0 when it holds none.
class CSerializeFunc : public CSerializeCallback {
public:
    using Func = int (*)(CBinArchive& archive);

    explicit CSerializeFunc(Func func = nullptr) : m_func(func) {}
    int Invoke(CBinArchive& archive) override { return m_func ? m_func(archive) : 0; }

private:
    Func m_func;
};

}  // namespace velmor
