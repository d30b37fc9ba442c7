#include "core/async.h"

#include <deque>

namespace mv::async_detail {

namespace {
thread_local bool t_resuming = false;
thread_local std::deque<std::coroutine_handle<>> t_next;
} // namespace

void resumeInTurn(std::coroutine_handle<> h)
{
    if (t_resuming) {
        t_next.push_back(h);
        return;
    }
    t_resuming = true;
    h.resume();
    while (!t_next.empty()) {
        const std::coroutine_handle<> next = t_next.front();
        t_next.pop_front();
        next.resume();
    }
    t_resuming = false;
}

WaitNode::~WaitNode()
{
    if (queue)
        queue->unlink(this);
}

WaitQueue::~WaitQueue()
{
    while (WaitNode *n = pop())
        (void)n; // waiters outlive the queue only when their owner is being torn down
}

void WaitQueue::push(WaitNode *node)
{
    node->queue = this;
    node->prev = tail;
    node->next = nullptr;
    if (tail)
        tail->next = node;
    else
        head = node;
    tail = node;
}

void WaitQueue::unlink(WaitNode *node)
{
    if (node->prev)
        node->prev->next = node->next;
    else
        head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        tail = node->prev;
    node->prev = node->next = nullptr;
    node->queue = nullptr;
}

WaitNode *WaitQueue::pop()
{
    WaitNode *node = head;
    if (node)
        unlink(node);
    return node;
}

} // namespace mv::async_detail
