#!/usr/bin/env python3
"""Checks that every include under src/ points the way docs/architecture.md allows.

  check_layers.py [SRC_FOLDER]   fails (status 1) with one line per wrong include
  check_layers.py --self-test    plants wrong includes and fails unless each one is caught

Each folder below is a library (or a program); a file belongs to the deepest folder that holds
it. A file may include its own folder and the folders its folder depends on, directly or
through others. Plain C++ folders include no Qt; only the window folders include Qt Widgets;
libzip, zlib and libcurl belong to the backup and cloud folders (libcurl and OpenSSL also to the
update's platform folder). No folder includes a program's
own folder (the files that hold a main).
"""
import os
import re
import sys

# folder -> the folders it may include directly (the arrows of docs/architecture.md)
DEPENDS = {
    "platform": [],
    # the update site's HTTP transfers and the installer's signature check (libcurl, OpenSSL)
    "platform/update": ["platform"],
    "storage": ["platform"],
    "repair": ["storage"],
    "dbserver/engine": ["storage"],
    "dbserver/protocol": ["dbserver/engine"],
    "dbserver/network": ["dbserver/protocol", "base"],
    "dbserver": ["dbserver/network"],  # the program ffsrvice
    "base": ["platform"],
    # the update check and download: beside base, so that the database server links neither
    "base/update": ["base", "platform/update"],
    "dbclient": ["dbserver/protocol", "base"],
    "backup/cloud": ["dbclient"],
    "backup": ["backup/cloud"],
    "tools/sample": ["storage"],
    # the program vtctl; the window's work comes from the libraries behind the windows
    "tools/vtctl": ["backup", "repair", "tools/sample", "vtmanager/maintenance/commands",
                    "vtmanager/table_viewer/browse", "vtmanager/search_window/file_search", "base/update"],
    "vtmanager/dialogs": ["base"],
    "vtmanager/server_monitor": ["dbclient", "base/update"],
    "vtmanager/maintenance/commands": ["vtmanager/server_monitor", "backup", "dbserver/engine", "repair"],
    "vtmanager/maintenance": ["vtmanager/maintenance/commands", "vtmanager/dialogs"],
    "vtmanager/repair_window/repair_run": ["repair", "backup"],
    "vtmanager/repair_window": ["vtmanager/repair_window/repair_run", "vtmanager/dialogs"],
    "vtmanager/about_box/about_info": ["base/update"],
    "vtmanager/about_box": ["vtmanager/about_box/about_info", "vtmanager/dialogs"],
    "vtmanager/table_viewer/browse": ["dbclient"],
    "vtmanager/table_viewer": ["vtmanager/table_viewer/browse", "vtmanager/dialogs"],
    "vtmanager/search_window/file_search": ["base"],
    "vtmanager/search_window": ["vtmanager/search_window/file_search", "vtmanager/dialogs"],
    "vtmanager/cloud_window/cloud_backups": ["backup"],
    "vtmanager/cloud_window": ["vtmanager/cloud_window/cloud_backups", "vtmanager/dialogs"],
    "vtmanager/main_window": ["vtmanager/maintenance", "vtmanager/repair_window", "vtmanager/table_viewer",
                              "vtmanager/search_window", "vtmanager/cloud_window", "vtmanager/dialogs",
                              "vtmanager/about_box"],
    "vtmanager": ["vtmanager/main_window"],  # the program vtmanager
    "vtmonitor": ["backup"],  # the service library and the program vtmonitor
}
PROGRAM_FOLDERS = {"dbserver", "tools/vtctl", "vtmanager"}
PLAIN_CPP = {"platform", "platform/update", "storage", "repair", "dbserver/engine", "tools/sample"}
WIDGET_FOLDERS = {"vtmanager", "vtmanager/dialogs", "vtmanager/main_window", "vtmanager/maintenance",
                  "vtmanager/repair_window", "vtmanager/about_box", "vtmanager/table_viewer", "vtmanager/search_window",
                  "vtmanager/cloud_window"}
LIBRARY_INCLUDES = {"zip.h": {"backup"}, "zlib.h": {"backup"}, "curl/": {"backup/cloud", "platform/update"}, "openssl/": {"platform/update"}}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
SOURCE_ENDINGS = (".h", ".cpp")


def allowed(folder):
    seen, todo = {folder}, list(DEPENDS[folder])
    while todo:
        dependency = todo.pop()
        if dependency not in seen:
            seen.add(dependency)
            todo.extend(DEPENDS[dependency])
    return seen


def folder_of(path):
    """The deepest known folder holding `path` (relative to src)."""
    parts = os.path.dirname(path).split("/")
    while parts:
        candidate = "/".join(parts)
        if candidate in DEPENDS:
            return candidate
        parts.pop()
    return None


def widget_headers():
    for root in ("/usr/include/x86_64-linux-gnu/qt6/QtWidgets", "/usr/include/qt6/QtWidgets"):
        if os.path.isdir(root):
            return {name for name in os.listdir(root) if not name.endswith(".h") or name.startswith("q")}
    return set()


def problems_in(src, path, text, widgets):
    folder = folder_of(path)
    if folder is None:
        return [f"src/{path}: its folder is not in the layer table of scripts/check_layers.py"]
    found = []
    for kind, name in INCLUDE.findall(text):
        where = f"src/{path}: #include {kind}{name}{'>' if kind == '<' else kind}"
        if kind == "<":
            if folder in PLAIN_CPP and name.startswith("Q"):
                found.append(f"{where}: {folder} is plain C++ and includes no Qt")
            if folder not in WIDGET_FOLDERS and (name.startswith("QtWidgets") or name in widgets):
                found.append(f"{where}: only the window folders include Qt Widgets")
            for prefix, owners in LIBRARY_INCLUDES.items():
                if name.startswith(prefix) and folder not in owners:
                    found.append(f"{where}: only {', '.join(sorted(owners))} may include {prefix}")
            continue
        local = os.path.join(os.path.dirname(path), name)
        target = local if os.path.exists(os.path.join(src, local)) else name
        target_folder = folder_of(os.path.normpath(target))
        if target_folder is None or target_folder == folder:
            continue
        if target_folder in PROGRAM_FOLDERS and not folder.startswith(target_folder + "/"):
            found.append(f"{where}: {target_folder} is a program's folder")
        elif target_folder not in allowed(folder):
            found.append(f"{where}: {folder} may not include {target_folder}")
    return found


def sources(src):
    for top, _, files in os.walk(src):
        for name in sorted(files):
            if name.endswith(SOURCE_ENDINGS):
                path = os.path.relpath(os.path.join(top, name), src)
                with open(os.path.join(src, path), encoding="utf-8") as file:
                    yield path, file.read()


def check(src, planted=None):
    widgets = widget_headers()
    found = []
    for path, text in sources(src):
        if planted and planted[0] == path:
            text += "\n" + planted[1] + "\n"
        found += problems_in(src, path, text, widgets)
    return found


# Each planted include must be caught: (file, include line).
PLANTED = [
    ("storage/Table.cpp", "#include <QString>"),
    ("repair/ffrepair.cpp", '#include "base/Settings.h"'),
    ("base/Settings.cpp", '#include "backup/BackupDatabase.h"'),
    ("base/EventLog.cpp", '#include "dbclient/Client.h"'),
    ("dbclient/Client.cpp", '#include "dbserver/network/DatabaseServer.h"'),
    ("dbserver/network/DatabaseServer.cpp", '#include "backup/ZipFiles.h"'),
    ("backup/ZipFiles.cpp", '#include "tools/vtctl/CommandLine.h"'),
    ("vtmanager/server_monitor/ServerMonitor.cpp", "#include <QDialog>"),
    ("vtmanager/repair_window/repair_run/RepairRun.cpp", "#include <QProgressBar>"),
    ("vtmonitor/WatchCycle.cpp", '#include "vtmanager/dialogs/VTDialogs.h"'),
    ("base/Settings.cpp", "#include <curl/curl.h>"),
    ("base/Settings.cpp", '#include "base/update/UpdateCheck.h"'),
    ("platform/Sandbox.cpp", "#include <openssl/evp.h>"),
    ("platform/update/posix/HttpTransfer.cpp", '#include "base/Settings.h"'),
    ("vtmanager/about_box/about_info/AboutInfo.cpp", "#include <QLabel>"),
    ("vtmanager/table_viewer/browse/TableBrowseModel.cpp", "#include <QTableView>"),
]


def self_test(src):
    failures = [f"the tree itself: {line}" for line in check(src)]
    for path, line in PLANTED:
        if not os.path.exists(os.path.join(src, path)):
            failures.append(f"planted case names a missing file: src/{path}")
        elif not check(src, (path, line)):
            failures.append(f"not caught: {line} in src/{path}")
    return failures


def main(arguments):
    src = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    if arguments and arguments[0] != "--self-test":
        src = arguments[0]
    found = self_test(src) if arguments[:1] == ["--self-test"] else check(src)
    for line in found:
        print(line)
    if not found:
        print("self-test passed: every planted include was caught" if arguments[:1] == ["--self-test"]
              else "layers ok")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
