// Intrusive FIFO queues of kernel objects.
#include "kernel_data.h"

namespace potlamp::kernel {

// The queue header's NEXT is the head and its PREV the tail, both null when empty; the links live
// inside the elements, so an element can be in one queue at a time.
void queue_init(QUEUE_STRUCT &queue) {
  queue = QUEUE_STRUCT{nullptr, nullptr, 0};
}

void queue_push_back(QUEUE_STRUCT &queue, QUEUE_ELEMENT_STRUCT *element) {
  element->NEXT = nullptr;
  element->PREV = queue.PREV;
  if (queue.PREV != nullptr) {
    queue.PREV->NEXT = element;
  } else {
    queue.NEXT = element;
  }
  queue.PREV = element;
  ++queue.SIZE;
}

QUEUE_ELEMENT_STRUCT *queue_pop_front(QUEUE_STRUCT &queue) {
  QUEUE_ELEMENT_STRUCT *head = queue.NEXT;
  if (head != nullptr) {
    queue_remove(queue, head);
  }
  return head;
}

// Unlinks from any position without a search, so the element must really be in this queue, or SIZE
// and the ends go wrong.
void queue_remove(QUEUE_STRUCT &queue, QUEUE_ELEMENT_STRUCT *element) {
  if (element->PREV != nullptr) {
    element->PREV->NEXT = element->NEXT;
  } else {
    queue.NEXT = element->NEXT;
  }
  if (element->NEXT != nullptr) {
    element->NEXT->PREV = element->PREV;
  } else {
    queue.PREV = element->PREV;
  }
  element->NEXT = element->PREV = nullptr;
  --queue.SIZE;
}

}  // namespace potlamp::kernel
