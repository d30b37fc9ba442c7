// Stored thread values for the store tests (kept apart: the meta-object compiler does
// not read raw string literals).

#include "store_fixture.h"

// One stored value in the old single-value form that holds every edge case the reader
// repairs.
const char *const kFixture = R"({
  "u:p1": {
    "title": "Peer One", "face": "ftp://x/face.png", "color": "3", "pinned": "true", "muted": true,
    "hidden": false, "dismissedAt": 5, "greetAlert": true, "mentions": ["m2", 7],
    "autoDeleteDays": 14, "draft": null, "wipeAt": 50,
    "messages": [
      {"id": "m3", "sendID": "p1", "recvID": "me", "text": "third", "time": "3000", "seq": "5"},
      {"id": "m1", "sendID": "p1", "recvID": "me", "text": "first", "time": 1000, "seq": 3,
       "at": {"me": "  Me  ", "": "nobody", "x": "  "}},
      {"id": "m2", "sendID": "me", "recvID": "p1", "text": "second", "time": 2000, "seq": 9, "isRead": "true",
       "localStatus": "pending"},
      {"id": "m2", "sendID": "me", "recvID": "p1", "text": "copy of second", "time": 2500},
      {"id": "img", "sendID": "me", "recvID": "p1", "text": "", "mediaKind": "image", "time": 2600,
       "localStatus": "failed", "mediaWidth": "640"},
      {"id": "file", "sendID": "me", "recvID": "p1", "text": "", "mediaKind": "file", "time": 2700,
       "localStatus": "failed", "mediaWidth": 640, "mediaHeight": 2.0},
      {"id": "txt", "sendID": "me", "recvID": "p1", "text": "failed text", "time": 2800, "localStatus": "failed"},
      {"id": "empty", "sendID": "p1", "recvID": "me", "text": "", "time": 2900},
      "not an object",
      {"id": "friend-1", "sendID": "p1", "recvID": "me", "text": "hello there", "time": 10},
      {"id": "n2", "sendID": "p1", "recvID": "me", "text": "你们现在已经是好友了", "time": 20}
    ]
  },
  "g:g1": {
    "title": null, "readSeq": null, "autoDeleteDays": "7",
    "messages": [
      {"id": "friend-9", "sendID": "a", "recvID": "", "groupID": "g1", "text": "a group line", "time": 5, "seq": 4},
      {"id": "k", "sendID": "b", "recvID": "", "groupID": "g1", "text": "x", "time": 6, "seq": 2}
    ]
  },
  "u:zero": {"title": "Z", "readSeq": 0, "autoDeleteDays": "15",
             "messages": [{"id": "z1", "sendID": "zero", "text": "z", "time": 1, "seq": 8}]},
  "u:three": {"title": "T", "autoDeleteDays": 3},
  "g:": {"title": "empty ID"},
  "u:bad": 17
})";


const char *const kMergeFixture = R"({"face":"https://x","color":5,"wipeAt":40,
                                "messages":[{"id":"m1","text":"stored","time":1000},{"id":"m9","text":"new","time":9}]})";
