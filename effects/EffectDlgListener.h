// CEffectDlgListener: what an open effect or transition settings dialog tells its owner;
// the instance is the one the dialog edits.
#pragma once

namespace velmor {

class CEffectDlgListener {
public:
    virtual void OnDialogOk(void* instance) = 0;
    virtual void OnDialogCancel(void* instance) = 0;
    virtual void OnDialogChanged(void* instance) = 0;
    // An effect dialog's level envelope changed; nothing by default.
    virtual void OnLevelChanged(void* /*instance*/) {}

protected:
    ~CEffectDlgListener() = default;
};

}  // namespace velmor
