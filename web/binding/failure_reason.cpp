#include "web/binding/failure_reason.h"

namespace quenby::web {

FailureReason ReasonForFailedInput(const BatchResult& /*result*/,
                                   const std::vector<BatchItem>& items, size_t index) {
  // When the batch gives each failed input its Failure, this becomes
  //   {FailureKindName(failure.kind), failure.Describe()}.
  return FailureReason{"failed", items[index].name + ": conversion failed"};
}

}  // namespace quenby::web
