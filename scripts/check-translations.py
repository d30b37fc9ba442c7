#!/usr/bin/env python3
"""Check the translation tables in assets/i18n.

Usage:
    scripts/check-translations.py [--keys KEYS.json] [FILE ...]

Each FILE is a translation table: a JSON object that maps every
Simplified-Chinese source text to its translation.  The language is taken
from the file name (en.json, zh_Hant.json, ja.json).  Without FILE the three
tables next to this script's assets folder are checked.

The reference key list (and its order) is, in this order of preference:
  1. the JSON list given with --keys;
  2. the keys of en.json in the same folder as the checked file.
When a table is checked against itself (en.json without --keys) only the
value checks are meaningful.

A file that does not exist yet is reported as MISSING and does not count as
a failure (use --strict to make it one).

Exit status: 0 when every present table passes, 1 otherwise.
"""

import argparse
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_DIR = os.path.normpath(os.path.join(HERE, "..", "assets", "i18n"))
DEFAULT_FILES = ["en.json", "zh_Hant.json", "ja.json"]

PRODUCT = "Zindle"
PLACEHOLDER = "%s"
LIST_LIMIT = 20  # missing or extra keys listed one by one

# Rows whose translation is fixed, per language.
FIXED_ROWS = {
    "en": {
        "%s 位订阅者": "%s subscribers",
        "%s 加入": "Joined %s",
        "%s 创建了%s": "%s created %s",
        "群组「%s」": "Group “%s”",
        "群组": "Groups",
        "群成员：%s": "Members: %s",
        "%s 设置了 %s后自动清理聊天记录": "%s set auto-delete after %s",
        "1 周": "1 week",
        "欢迎使用 Zindle。官方公告会出现在这里。":
            "Welcome to Zindle. Official announcements will appear here.",
        "最多同时登录 %s 个账号": "You can stay signed in to %s accounts",
        "你们现在成为了好友": "你们现在成为了好友",
    },
    "ja": {
        "%s 位订阅者": "登録者 %s 人",
        "%s 加入": "%s に参加",
        "%s 创建了%s": "%sが%sを作成しました",
        "群组「%s」": "グループ「%s」",
        "群组": "グループ",
        "群成员：%s": "メンバー：%s",
        "%s 设置了 %s后自动清理聊天记录":
            "%sが%s後にチャットを自動削除するよう設定しました",
        "1 周": "1週間",
        "欢迎使用 Zindle。官方公告会出现在这里。":
            "Zindleへようこそ。公式アナウンスはここに表示されます。",
        "最多同时登录 %s 个账号": "同時にログインできるアカウントは%sつまで",
        "你们现在成为了好友": "你们现在成为了好友",
    },
    "zhHant": {
        "%s 位订阅者": "%s 位訂閱者",
        "%s 加入": "%s 加入",
        "%s 创建了%s": "%s 創建了%s",
        "群组「%s」": "羣組「%s」",
        "群组": "羣組",
        "群成员：%s": "羣成員：%s",
        "%s 设置了 %s后自动清理聊天记录": "%s 設置了 %s後自動清理聊天記錄",
        "1 周": "1 周",
        "欢迎使用 Zindle。官方公告会出现在这里。": "歡迎使用 Zindle。官方公告會出現在這裡。",
        "最多同时登录 %s 个账号": "最多同時登錄 %s 個賬號",
    },
}

# Characters that should not appear in an English value.
CJK = re.compile(r"[\u3000-\u303f\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uff00-\uffef]")


def language_of(path):
    name = os.path.basename(path).lower()
    if name.startswith("en"):
        return "en"
    if name.startswith("ja"):
        return "ja"
    if "hant" in name:
        return "zhHant"
    return None


def load_object(path, errors):
    """Load a JSON object keeping key order and reporting duplicate keys."""
    def pairs_hook(pairs):
        seen = set()
        for k, _ in pairs:
            if k in seen:
                errors.append("duplicate key: %r" % k)
            seen.add(k)
        return dict(pairs)

    with open(path, "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        errors.append("not valid UTF-8: %s" % e)
        return None, None
    try:
        data = json.loads(text, object_pairs_hook=pairs_hook)
    except ValueError as e:
        errors.append("not valid JSON: %s" % e)
        return None, text
    if not isinstance(data, dict):
        errors.append("top level is not a JSON object")
        return None, text
    return data, text


def reference_keys(args_keys, path):
    if args_keys:
        with open(args_keys, encoding="utf-8") as f:
            keys = json.load(f)
        if not isinstance(keys, list) or not all(isinstance(k, str) for k in keys):
            raise SystemExit("%s: not a JSON list of strings" % args_keys)
        return keys, args_keys
    en = os.path.join(os.path.dirname(os.path.abspath(path)), "en.json")
    if os.path.exists(en):
        with open(en, encoding="utf-8") as f:
            return list(json.load(f).keys()), en
    return None, None


def check_file(path, args):
    errors, warnings = [], []
    data, text = load_object(path, errors)
    if data is None:
        return errors, warnings

    lang = language_of(path)
    keys, ref_name = reference_keys(args.keys, path)

    if keys is not None:
        if len(set(keys)) != len(keys):
            errors.append("reference key list %s holds duplicates" % ref_name)
        got = list(data.keys())
        ref_set, got_set = set(keys), set(got)
        missing = [k for k in keys if k not in got_set]
        extra = [k for k in got if k not in ref_set]
        for k in missing[:LIST_LIMIT]:
            errors.append("missing key: %r" % k)
        if len(missing) > LIST_LIMIT:
            errors.append("... and %d more missing keys" % (len(missing) - LIST_LIMIT))
        for k in extra[:LIST_LIMIT]:
            errors.append("key not in %s: %r" % (os.path.basename(ref_name), k))
        if len(extra) > LIST_LIMIT:
            errors.append("... and %d more keys not in %s"
                          % (len(extra) - LIST_LIMIT, os.path.basename(ref_name)))
        if not missing and not extra and got != keys:
            first = next(i for i, (a, b) in enumerate(zip(got, keys)) if a != b)
            errors.append("keys out of order from position %d: %r where %r is expected"
                          % (first, got[first], keys[first]))
    else:
        warnings.append("no reference key list (give --keys or provide en.json); order not checked")

    for key, value in data.items():
        if not isinstance(value, str):
            errors.append("value is not a string: %r" % key)
            continue
        if not value.strip():
            errors.append("empty value: %r" % key)
            continue
        if value.count(PLACEHOLDER) != key.count(PLACEHOLDER):
            errors.append("placeholder count %d, key has %d: %r -> %r"
                          % (value.count(PLACEHOLDER), key.count(PLACEHOLDER), key, value))
        if PLACEHOLDER + PLACEHOLDER in value and PLACEHOLDER + PLACEHOLDER not in key:
            errors.append("adjacent placeholders (cannot be matched back): %r -> %r" % (key, value))
        if PRODUCT in key and value.count(PRODUCT) < key.count(PRODUCT):
            errors.append("product name %s lost: %r -> %r" % (PRODUCT, key, value))
        if value != value.strip() and key == key.strip():
            warnings.append("value has surrounding spaces the key lacks: %r -> %r" % (key, value))
        if key != key.strip() and value == value.strip():
            warnings.append("key has surrounding spaces the value lacks: %r -> %r" % (key, value))
        if lang == "en" and value != key and CJK.search(value):
            warnings.append("Chinese/Japanese or full-width characters in English value: %r -> %r"
                            % (key, value))

    for key, want in FIXED_ROWS.get(lang, {}).items():
        if key in data and data[key] != want:
            errors.append("fixed row differs: %r -> %r, expected %r" % (key, data[key], want))

    if text is not None:
        pretty = json.dumps(data, ensure_ascii=False, indent=2) + "\n"
        if text != pretty and text.rstrip("\n") != pretty.rstrip("\n"):
            warnings.append("not in the canonical layout (UTF-8, indent 2, one key per line)")

    return errors, warnings


def main():
    parser = argparse.ArgumentParser(description="Check the translation tables.")
    parser.add_argument("files", nargs="*", help="table files (default: the three tables)")
    parser.add_argument("--keys", help="JSON list of the source texts in table order")
    parser.add_argument("--strict", action="store_true", help="a missing file is a failure")
    parser.add_argument("--quiet", action="store_true", help="do not print warnings")
    args = parser.parse_args()

    files = args.files or [os.path.join(DEFAULT_DIR, f) for f in DEFAULT_FILES]
    failed = False
    for path in files:
        if not os.path.exists(path):
            print("%s: MISSING (not written yet)" % path)
            failed = failed or args.strict
            continue
        errors, warnings = check_file(path, args)
        for e in errors:
            print("%s: error: %s" % (path, e))
        if not args.quiet:
            for w in warnings:
                print("%s: warning: %s" % (path, w))
        try:
            count = len(json.load(open(path, encoding="utf-8")))
        except ValueError:
            count = "?"
        print("%s: %s (%s keys, %d errors, %d warnings)"
              % (path, "FAILED" if errors else "ok", count, len(errors), len(warnings)))
        failed = failed or bool(errors)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
