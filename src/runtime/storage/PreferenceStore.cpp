#include "runtime/storage/PreferenceStore.h"

namespace rt {

// Defined out of line so the class's vtable lives in one object file.
PreferenceStore::~PreferenceStore() = default;

}  // namespace rt
