#pragma once
// The progress updates of work done side by side (pack/ordered_work.h), given as one item after
// the other would give them: an item's update once every item before it is done, so that a
// front end sees update 0, end 0, update 1, end 1, ... and the item it shows as under way is the
// oldest one not yet done.

#include <cstddef>
#include <utility>

namespace quenby {

template <typename Announce>
class SerialProgress {
 public:
  explicit SerialProgress(Announce announce) : m_announce(std::move(announce)) {}

  // Item `i` was handed to the workers (items come in order).
  void Prepared(size_t i) {
    m_prepared = i + 1;
    Next();
  }
  // Item `i` is about to be told as done: its update comes first.
  void BeforeDone(size_t i) {
    while (m_announced <= i) m_announce(m_announced++);
  }
  // Item `i` has been told as done: the next one is under way now.
  void AfterDone(size_t i) {
    m_done = i + 1;
    Next();
  }

 private:
  void Next() {
    if (m_announced == m_done && m_announced < m_prepared) m_announce(m_announced++);
  }

  Announce m_announce;
  size_t m_prepared = 0;   // items handed out
  size_t m_announced = 0;  // items whose update has been given
  size_t m_done = 0;       // items told as done
};

}  // namespace quenby
