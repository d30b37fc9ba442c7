#pragma once
// The demo chat of many shared things: alice and carol's chat with dozens of pictures
// and videos, links, voice clips and files, for the viewer's paging and the shared
// tabs; and a second group that alice and bob share.

namespace devserver {

class DevServerPrivate;

// Puts the objects into the storage and, once, the messages into the chat.
void loadSharedDemo(DevServerPrivate &d);

} // namespace devserver
