#pragma once
// The storage group of the self-test and its known-answer vector.
#include <functional>
#include <string_view>

#include "core/storage_migration.h"

namespace quillory {

namespace StorageVector {
// A salt and the folder name that WebKitGTK 2.50.6 itself wrote for the origin
// "http://127.0.0.1:5091" in a store with that salt.
const StorageMigration::Bytes& salt();
inline constexpr std::string_view folder = "9pMpdKBxfg4ObQIEurVZcoJg5UJAIm2CiVhsEkwL57g";
}  // namespace StorageVector

using Check = std::function<void(bool ok, std::string_view label)>;

// Builds a website-data tree under a fresh temporary root, runs the migration
// on it, reports each result through `check`, and removes the tree.
void storageChecks(const Check& check);

}  // namespace quillory
