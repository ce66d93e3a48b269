// CEffectDlgListener: what an open effect or transition settings dialog tells its owner;
// the instance is the one the dialog edits.
#pragma once

namespace velmor {

class CEffectDlgListener {
public:
    virtual void OnDialogOk(void* instance) = 0;
    virtual void OnDialogCancel(void* instance) = 0;
    virtual void OnDialogChanged(void* instance) = 0;
    virtual void OnLevelChanged(void*, float) {}

protected:
    ~CEffectDlgListener() = default;
};

}  // namespace velmor
