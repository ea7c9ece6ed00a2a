#pragma once
// Loading an installed speech model from its files, and the process's one model cache that
// loads with it.

#include <filesystem>
#include <string_view>

#include "local/model_cache.h"
#include "local/models.h"
#include "runtime/error.h"

namespace tirnel::local {

// Reads config.json, the tokenizer and the memory-mapped weights of `model` in the data folder
// and builds its networks and mel filterbank. Fails with the description of the first part that
// cannot be read. A config.json naming more layers than the model's table entry is damaged, and
// the weights header is bounded by the layers it names, so that what both files say costs no
// more than the model itself. Leaves the id and the time of use to the cache.
runtime::Result<LoadedModel> load_model(const std::filesystem::path& data_folder, const ModelInfo& model);

// The process's model cache, loading with load_model.
ModelCache& model_cache();

// Loads the installed model `id` into the process's cache ahead of use; reports nothing.
void preload_model(const std::filesystem::path& data_folder, std::string_view id);

}  // namespace tirnel::local
