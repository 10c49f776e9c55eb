#include "cli/convert_inputs.h"

namespace quenby::cli {

BatchResult ConvertInputs(const InputList& inputs, const CliOptions&, BatchUi& ui) {
  return BatchConvertItems(inputs.items, ui);
}

}  // namespace quenby::cli
