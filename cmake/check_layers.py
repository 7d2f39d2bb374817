#!/usr/bin/env python3
"""Checks the layer rules over the source tree; prints each breach and exits 1.

  check_layers.py --root DIR --layer NAME=USED,USED ... [--state-owner NAME]
                  [--channel FILE ...] [--disk-layer NAME] [--page-layer NAME ...]
                  [--record-layer NAME [--record-offsets-in DIR ...]]
                  [--listed FILE --unlisted-in DIR ...] [--sections-in DIR ...]
                  [--process-wide-table FILE --process-wide-in DIR ...]

- A file of a layer's folder includes headers only of its own layer and of the layers it
  may use (--layer, lowest first; the build's VORN_USES_<layer>).
- A file of a layer's model (outside its qt/ and app/ folders) includes no Qt header and
  no header of a qt/ folder: Qt appears only in the widget libraries.
- No file of a layer calls the case functions of <cctype> or <ctype.h> (toupper, tolower):
  they follow the C locale; the text toolkit (platform/text.h) casing never does.
- With --state-owner (the layer of the process-wide state): no file of another layer
  reads that state through <owner>::State(), except the programs' main files (app/
  folders): everything else is handed the state it works on by its owner.
- With --channel (the files of the page channel, core::PageChannel): no other file
  touches a field of the Mailbox (PageWaiting, ReplyReady, StopSignal, ...) as a member
  rather than through a call of the channel.
- No file compares PageCycleState or TaskState with a number: their states have names.
  Nor the codes of a page (Layout, TextKind, TestKind, TiStartStopMode, SectionKind,
  ScaleType, a symbol button's Kind, a choice list's ListMode, the header's ReplyMode): a
  comparison or a case label of a switch on one of them with a number (or a character)
  is refused; the code compares names or asks the predicates of core/page_codes.h.
- With --disk-layer (the layer of the way to the disk): no file of another layer calls
  open, openat, creat, pwrite, pread, fsync, fdatasync, rename, ftruncate, unlink, rmdir,
  mkdir or flock itself; it goes through that layer's file functions, where a test can
  make the n-th call fail and the change stamps learn that the disk may have changed.
- With --record-layer (the layer of the record views, core/pageelements.h): no file of
  another layer reads or writes a record's field by a numeric offset (e.U8(525),
  e.SetI16(532, 0), e.TextAt(776, 255)); each field has one name, in the views. A byte
  writer's call whose value is dropped (w.U8(0);) writes a value, not an offset, and passes.
  --record-offsets-in extends this rule alone to a folder outside the layers (the tools,
  benchmarks and fuzz targets that write pages).
- An accessor is a function that hands out its own static: it returns a reference or a
  pointer (to something not const) and names, in a return statement, a static of its body
  that is not const.
- With --page-layer (a layer of the page's widgets): none of its files hands out a
  process-wide value through an accessor (outside an anonymous namespace): what a page's
  control needs of its page is handed to it when it is made.
- With --process-wide-table (a document, docs/runtime.md) and --process-wide-in (the
  folders of the layers above the platform and the core): each value of those folders that
  lives as long as the process is named in the first column of a table of the document's
  section "Process-wide state", its file in the second; any other is refused (its value is
  handed to those who use it, or moved to its owner). Those values are the accessors (an
  anonymous namespace's too), the plain statics (`static T x;` of namespace scope, a
  variable of an anonymous namespace, a function's static; none of them const or
  constexpr: a function's static is also named by its function's name) and the calls that
  change the current folder (chdir, fchdir: named `chdir`, `fchdir`).
- With --listed (every source file some target builds, one absolute path a line): a .cpp
  file under an --unlisted-in folder that no target builds is reported, so that a file
  left out of a source list is not silently never compiled.
- With --sections-in (a folder of the page's sections: classes built on the page canvas,
  whose constructor takes a PageCanvas&): no file of one section (its header, or a file
  that defines its members) includes the header of another; a section asks the page view
  for a part that another section builds (SectionRequests).
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r'^Q[A-Za-z]|^Qt[A-Za-z]*/')
CASE_CALL = re.compile(r'(?<![\w.>])(?:std\s*::\s*|::\s*)?(toupper|tolower)\s*\(')
SOURCE_ENDINGS = ('.cpp', '.h', '.hpp', '.inc')
MAILBOX_FIELD = re.compile(r'(?:\.|->)\s*(PageWaiting|ReplyBusy|ReplyReady|StopSignal|OperatorCall|'
                           r'PageRefused|PageRefusal)\b(?!\s*\()')
DISK_CALL = re.compile(r'(?<![\w])(?:std\s*::\s*|::\s*)?(pwrite|pread|fsync|fdatasync|'
                       r'renameat2?|rename|ftruncate|unlink|rmdir|mkdir|flock)(?:64)?\s*\(|'
                       # open and creat are also the names of members (a stream's open())
                       # and of parameterless local helpers: only a free call with
                       # arguments is the system's.
                       r'(?<![\w.>:])(?:::\s*)?(openat|open|creat)(?:64)?\s*\((?!\s*\))')
# Comments, texts and characters, blanked (their lines kept) before a file's functions are read.
BLANKED = re.compile(r'//[^\n]*|/\*.*?\*/|R"(\w*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|'
                     r"(?<![\w'])'(?:\\.|[^'\\\n])+'", re.S)
# What may follow the parameters of a function's head, and the name before them.
HEAD_QUALIFIERS = re.compile(r'(?:\b(?:const|noexcept|override|final)\s*)*$')
HEAD_NAME = re.compile(r'((?:[A-Za-z_]\w*\s*::\s*)*[A-Za-z_]\w*)\s*$')
TYPE_PREFIX = re.compile(r'^(?:\s*(?:template\s*<[^{};]*?>|\[\[[^\]]*\]\]|static|inline|extern|'
                         r'constexpr|virtual|friend)\b)*\s*')
# A static of the body that is not const: `static T name ...;` (templates' arguments removed).
LOCAL_STATIC = re.compile(r'\bstatic\s+(?!const\b|constexpr\b|constinit\s+const\b)([^;]*);')
TEMPLATE_ARGUMENTS = re.compile(r'<[^<>;{}]*>')
STATIC_NAME = re.compile(r'([A-Za-z_]\w*)\s*(?:[({=\[]|$)')
RETURN = re.compile(r'\breturn\b([^;]*);')
SECTION_CONSTRUCTOR = re.compile(r'^\s*(?:explicit\s+)?(\w+)\s*\(\s*PageCanvas\s*&', re.M)
ANONYMOUS_OPEN = re.compile(r'^\s*namespace\s*\{', re.M)
ANONYMOUS_CLOSE = re.compile(r'^\}\s*//\s*namespace\s*$', re.M)
# Preprocessor lines (with their continuations), and the heads of the blocks of a file.
PREPROCESSOR = re.compile(r'^[ \t]*#(?:[^\n]*\\\n)*[^\n]*', re.M)
NAMESPACE_HEAD = re.compile(r'(?:^|[;{}\s])(?:inline\s+)?namespace\s*([\w:]*)\s*$|\bextern\s*$')
CLASS_HEAD = re.compile(r'\b(?:class|struct|union|enum)\b[^=()]*$')
# What makes a declaration of a file no variable: a type, an alias, a template, a friend.
NOT_A_VARIABLE = re.compile(r'^\s*(?:template|typedef|using|friend|static_assert|namespace|'
                            r'(?:class|struct|union|enum)\b[^{]*$|extern\b(?![^=]*=))')
DECLARATOR_NAME = re.compile(r'([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*$')
FUNCTION_POINTER = re.compile(r'\(\s*\*\s*([A-Za-z_]\w*)\s*\)\s*\(')
CHANGES_FOLDER = re.compile(r'(?<![\w.>])(?:std\s*::\s*|::\s*)?(f?chdir)\s*\(')

STATE_NAMES = r'\b(PageCycleState|TaskState)\b'
# A field of that name, or a record's accessor of it (ScaleType()); a function given
# arguments, such as the layout of a file's records, is another thing.
CODE_NAMES = (r'\b(Layout|TextKind|TestKind|TiStartStopMode|SectionKind|ScaleType|TypeCode|'
              r'scale_type|Kind|ListMode|ReplyMode)\b(?!\s*\((?!\s*\)))')
COMPARISON = r'(?:==|!=|<=|>=|<|>)'
NUMBER = r"(?:[-+]?\d|'(?:[^'\\]|\\.)+')"


def numeric_comparison(names):
    # The name, read as a field or through its accessor (PageCycleState()).
    return re.compile(names + r'\s*(?:\(\s*\))?\s*\)?\s*' + COMPARISON + r'\s*\(?\s*' + NUMBER + r'|'
                      r'(?<![\w.])' + NUMBER + r'\d*\s*\)?\s*' + COMPARISON +
                      r'\s*[\w.>:()-]*?' + names)


NUMERIC_STATE = numeric_comparison(STATE_NAMES)
NUMERIC_CODE = numeric_comparison(CODE_NAMES)
CODE_SWITCH = re.compile(r'\bswitch\s*\(.*' + CODE_NAMES)
# A record view's field read or written at a numeric offset, and a whole statement that
# drops the value of a call (a byte writer's U8(0);, which takes a value).
RECORD_OFFSET = re.compile(r'(?:\.|->)\s*(U8|I16|U16|I32|TextAt|SetU8|SetI16|SetU16|SetI32|'
                           r'SetTextAt)\s*\(\s*(\d+)')
DROPPED_CALL = re.compile(r'^\s*[\w.>\-\[\]]+(?:\.|->)\s*(?:U8|I16|U16|I32)\s*\([^;]*\)\s*;\s*$')
NUMERIC_CASE = re.compile(r'\bcase\s*\(?\s*' + NUMBER)


def state_call(owner):
    return re.compile(r'(?<![\w.>])(?:vorn\s*::\s*)?' + re.escape(owner) +
                      r'\s*::\s*State\s*\(\s*\)')


def parse_layers(specs):
    uses = {}
    for spec in specs:
        name, _, used = spec.partition('=')
        uses[name] = [u for u in used.split(',') if u]
    return uses


def included_path(root, folder, bracket, name):
    """The included file's path relative to root (a quoted name is looked up next to the
    including file first, as the compiler does), or None when it is outside root."""
    if bracket == '"' and os.path.exists(os.path.join(folder, name)):
        full = os.path.normpath(os.path.join(folder, name))
    else:
        full = os.path.normpath(os.path.join(root, name))
    relative = os.path.relpath(full, root)
    return None if relative.startswith('..') else relative


def blanked(text):
    """The text with its comments, texts and characters made spaces (newlines kept)."""
    return BLANKED.sub(lambda m: re.sub(r'[^\n]', ' ', m.group(0)), text)


def matching_brace(text, opening):
    depth = 0
    for at in range(opening, len(text)):
        if text[at] == '{':
            depth += 1
        elif text[at] == '}':
            depth -= 1
            if depth == 0:
                return at
    return len(text)


def function_head(head):
    """(return type, name) of a function's head `type name(parameters) qualifiers`, or None."""
    head = head.rstrip()
    head = head[:HEAD_QUALIFIERS.search(head).start()].rstrip()
    if not head.endswith(')'):
        return None
    depth = 0
    for at in range(len(head) - 1, -1, -1):
        depth += {')': 1, '(': -1}.get(head[at], 0)
        if depth == 0:
            break
    name = HEAD_NAME.search(head, 0, at) if depth == 0 else None
    if not name:
        return None
    return head[:name.start()], re.sub(r'\s+', '', name.group(1))


def without_template_arguments(text):
    while True:
        shorter = TEMPLATE_ARGUMENTS.sub('', text)
        if shorter == text:
            return text
        text = shorter


def local_statics(body):
    """The names of the statics a function's body declares that are not const."""
    for match in LOCAL_STATIC.finditer(body):
        declaration = without_template_arguments(match.group(1))
        name = STATIC_NAME.search(declaration)
        if name and name.group(1) not in ('thread_local', 'inline', 'volatile'):
            yield name.group(1)


def global_accessors(text):
    """(line, name, anonymous) of each function that hands out one of its own statics that
    is not const: it returns a reference or a pointer (to something not const) and one of
    its return statements names the static. `anonymous`: inside an anonymous namespace."""
    anonymous = []  # (start, end) offsets of the anonymous namespaces
    for opening in ANONYMOUS_OPEN.finditer(text):
        closing = ANONYMOUS_CLOSE.search(text, opening.end())
        anonymous.append((opening.start(), closing.end() if closing else len(text)))
    text = blanked(text)  # as long as the text: its offsets stay
    head_start = 0
    for at, character in enumerate(text):
        if character in ';}':
            head_start = at + 1
        if character != '{':
            continue
        # The head: back to the last statement, block or preprocessor line.
        head = '\n'.join(line for line in text[head_start:at].split('\n')
                         if not line.lstrip().startswith('#'))
        head_start = at + 1
        function = function_head(head)
        if not function:
            continue
        kind, name = function
        kind = TYPE_PREFIX.sub('', kind, count=1).strip()
        if not kind.endswith(('&', '*')) or re.match(r'const\b', kind) or \
                re.search(r'\b(?:return|else|new|case)\b|=', kind):
            continue
        body = text[at:matching_brace(text, at) + 1]
        returned = ' '.join(m.group(1) for m in RETURN.finditer(body))
        if any(re.search(r'\b' + name + r'\b', returned) for name in local_statics(body)):
            inside = any(start <= at < end for start, end in anonymous)
            yield text.count('\n', 0, at) + 1, name, inside


def variable_of(declaration, anonymous):
    """The name of the variable a declaration of namespace scope defines that is neither
    const nor constexpr, or None: in a named namespace only a static one (`static T x;`),
    in an anonymous namespace any."""
    if NOT_A_VARIABLE.match(declaration):
        return None
    head = without_template_arguments(re.split(r'=|\{', declaration, maxsplit=1)[0])
    pointer = FUNCTION_POINTER.search(head)
    if not pointer and '(' in head:
        return None  # a function's declaration (or a call of a macro)
    head = head[:pointer.start()] if pointer else head
    words = re.findall(r'[A-Za-z_]\w*', head)
    if not words or 'constexpr' in words or (not anonymous and 'static' not in words):
        return None
    if pointer:
        return pointer.group(1)
    name = DECLARATOR_NAME.search(head.rstrip())
    if not name or name.group(1) in ('const', 'static', 'inline', 'volatile', 'thread_local'):
        return None
    kind = head[:name.start()]
    # const itself, not a pointer to const: `const T x`, `T const x`, `const T* const x`.
    last_const = kind.rfind('const')
    if last_const >= 0 and re.search(r'\bconst\b', kind) and '*' not in kind[last_const:]:
        return None
    return name.group(1)


def block_kind(head):
    """What a brace after `head` opens: 'namespace', 'anonymous', 'class', 'function' or
    None (an initializer, an enumeration's values, ...)."""
    namespace = NAMESPACE_HEAD.search(head)
    if namespace:
        return 'anonymous' if namespace.group(0).strip() == 'namespace' else 'namespace'
    if CLASS_HEAD.search(head):
        return 'class'
    if '=' not in head.split('(', 1)[0] and function_head(head):
        return 'function'
    if re.search(r'\)\s*:\s*[\w:]+\s*[({]', head) or re.search(r'\btry\s*$', head):
        return 'function'  # a constructor with its initializers
    return None


def scope_statics(text, begin, end, scope, function=None):
    """(offset, name, function) of each plain static of text[begin:end], a scope of kind
    'namespace', 'anonymous' or 'class' (a function's body when `function` names it)."""
    if function is not None:
        for match in LOCAL_STATIC.finditer(text, begin, end):
            for name in local_statics(match.group(0)):
                yield match.start(), name, function
        return
    start = at = begin
    while at < end:
        character = text[at]
        if character == ';':
            name = scope != 'class' and variable_of(text[start:at], scope == 'anonymous')
            if name:
                yield start + len(text[start:at]) - len(text[start:at].lstrip()), name, None
            start = at + 1
        elif character == '{':
            close = matching_brace(text, at)
            head = text[start:at]
            kind = block_kind(head)
            if kind in ('namespace', 'anonymous'):
                inner = 'anonymous' if scope == 'anonymous' else kind
                yield from scope_statics(text, at + 1, close, inner)
                start = close + 1
            elif kind == 'class':
                yield from scope_statics(text, at + 1, close, 'class')
                # What follows the type's body declares its variables (`struct {...} x;`).
                start = close + 1
                if scope != 'class' and not re.match(r'\s*;', text[close + 1:]):
                    kept = head[:CLASS_HEAD.search(head).start()] + ' T '
                    text = text[:close + 1 - len(kept)] + kept + text[close + 1:]
                    start = close + 1 - len(kept)
            elif kind == 'function':
                yield from scope_statics(text, at + 1, close, scope, function_head(head)[1]
                                         if function_head(head) else '')
                start = close + 1
            at = close
        elif character == '}':
            start = at + 1
        at += 1


def plain_statics(text):
    """(line, name, function) of each value of a file that lives as long as the process and
    can change: a static of namespace scope that is not const, a variable of an anonymous
    namespace that is not const, a function's static that is not const (`function` names
    the function, None for the others), and each change of the current folder (chdir,
    fchdir; its name is the call's)."""
    text = blanked(text)
    text = PREPROCESSOR.sub(lambda m: re.sub(r'[^\n]', ' ', m.group(0)), text)
    found = list(scope_statics(text, 0, len(text), 'namespace'))
    found.extend((m.start(), m.group(1), None) for m in CHANGES_FOLDER.finditer(text))
    for offset, name, function in sorted(found):
        yield text.count('\n', 0, offset) + 1, name, function


def check_file(root, layer, uses, path, breaches, state_owner=None, channel=None,
               disk_layer=None, page_layers=(), record_layer=None):
    relative_file = os.path.relpath(path, root)
    touches_mailbox = channel is not None and relative_file not in channel
    parts = relative_file.split(os.sep)
    model = len(parts) < 3 or parts[1] not in ('qt', 'app')
    allowed = set(uses[layer]) | {layer}
    state_reader = None
    if state_owner and layer != state_owner and (len(parts) < 3 or parts[1] != 'app'):
        state_reader = state_call(state_owner)
    if layer in page_layers:
        with open(path, encoding='utf-8', errors='replace') as text:
            for number, name, anonymous in global_accessors(text.read()):
                if anonymous:
                    continue
                breaches.append(f'{relative_file}:{number}: {layer}/ hands out a process-wide '
                                f'value through {name}(); hand what a page\'s control needs to '
                                'it when it is made (its set-up arguments)')
    # The code a switch of the lines read so far is on, and the depth of braces it opened.
    switch_code, switch_depth, depth = None, 0, 0
    with open(path, encoding='utf-8', errors='replace') as text:
        for number, line in enumerate(text, 1):
            where = f'{relative_file}:{number}'
            code = line.split('//', 1)[0]
            opened = CODE_SWITCH.search(code)
            if opened and switch_code is None:
                switch_code, switch_depth = opened.group(1), depth
            elif switch_code and NUMERIC_CASE.search(code):
                breaches.append(f'{where}: {layer}/ labels a case of a switch on {switch_code} '
                                'with a number; label it with the named code')
            depth += code.count('{') - code.count('}')
            if switch_code and depth <= switch_depth and not opened:
                switch_code = None
            case_call = CASE_CALL.search(code)
            if case_call:
                breaches.append(f'{where}: {layer}/ calls {case_call.group(1)}, which follows the '
                                'C locale; use the casing of platform/text.h')
            field = touches_mailbox and MAILBOX_FIELD.search(code)
            if field:
                breaches.append(f'{where}: {layer}/ touches the Mailbox field {field.group(1)}; '
                                'only the page channel (core::PageChannel) holds it: call its '
                                'transitions')
            disk_call = disk_layer and layer != disk_layer and DISK_CALL.search(code)
            if disk_call:
                called = disk_call.group(1) or disk_call.group(2)
                breaches.append(f'{where}: {layer}/ calls {called} outside '
                                f'{disk_layer}/; go through the file functions of {disk_layer}/, '
                                'where a test can make the call fail and the change stamps '
                                'learn of it')
            offset = record_layer and layer != record_layer and RECORD_OFFSET.search(code)
            if offset and (offset.group(1).startswith('Set') or offset.group(1) == 'TextAt' or
                           not DROPPED_CALL.match(code)):
                breaches.append(f'{where}: {layer}/ reaches a record field by its offset '
                                f'({offset.group(1)}({offset.group(2)}...)); name the field in the '
                                f'record views of {record_layer}/ and use its name')
            numeric = NUMERIC_STATE.search(code)
            if numeric:
                name = numeric.group(1) or numeric.group(2)
                breaches.append(f'{where}: {layer}/ compares {name} with a number; compare it '
                                'with the named state')
            numeric = NUMERIC_CODE.search(code)
            if numeric:
                name = numeric.group(1) or numeric.group(2)
                breaches.append(f'{where}: {layer}/ compares {name} with a number; compare it '
                                'with the named code or ask its predicate (core/page_codes.h)')
            if state_reader and state_reader.search(code):
                breaches.append(f'{where}: {layer}/ reads the process-wide state through '
                                f'{state_owner}::State(); its owner hands it the state it works '
                                f'on (only {state_owner}/ and the programs\' main files in app/ '
                                'may read it)')
            match = INCLUDE.match(line)
            if not match:
                continue
            bracket, name = match.groups()
            if model and bracket == '<' and QT_HEADER.match(name):
                breaches.append(f'{where}: the model of {layer}/ includes the Qt header <{name}>; '
                                f'Qt belongs in {layer}/qt/')
                continue
            target = included_path(root, os.path.dirname(path), bracket, name)
            if target is None:
                continue
            target_parts = target.split(os.sep)
            target_layer = target_parts[0]
            if target_layer not in uses:
                continue
            if target_layer not in allowed:
                may_use = ', '.join(uses[layer]) or 'no other layer'
                breaches.append(f'{where}: {layer}/ includes "{name}", a header of '
                                f'{target_layer}/; {layer}/ may use {may_use}')
            elif model and len(target_parts) > 2 and target_parts[1] == 'qt':
                breaches.append(f'{where}: the model of {layer}/ includes the widget header '
                                f'"{name}"; only qt/ and app/ folders may')


def process_wide_table(path):
    """{(name, file)} of the table of the section "Process-wide state" of the document: the
    names of its first column, each with the files of its second."""
    named = set()
    with open(path, encoding='utf-8') as text:
        section = re.search(r'^## Process-wide state\n(.*?)(?=^## |\Z)', text.read(), re.M | re.S)
    for row in (section.group(1) if section else '').splitlines():
        cells = row.split('|')
        if len(cells) < 4 or not row.startswith('|'):
            continue
        for name in re.findall(r'`([^`]+)`', cells[1]):
            named.update((name, where) for where in re.findall(r'`([^`]+)`', cells[2]))
    return named


def unnamed_process_wide(root, folders, table):
    """Each value of the folders that lives as long as the process (a function that hands out
    its own static, a plain static, a change of the current folder) that the table does not
    name with its file."""
    named = process_wide_table(table)
    where = os.path.relpath(table, root)
    for folder in folders:
        for path in source_files(os.path.join(root, folder), SOURCE_ENDINGS):
            relative = os.path.relpath(path, root)
            with open(path, encoding='utf-8', errors='replace') as text:
                source = text.read()
            accessors = list(global_accessors(source))
            for number, name, _ in accessors:
                if (name, relative) not in named:
                    yield (f'{relative}:{number}: {folder}/ hands out its own static through '
                           f'{name}(), which the table "Process-wide state" of {where} does not '
                           'name with this file; hand the value to those who use it, or name it '
                           'there with its reason')
            handing_out = {name for _, name, _ in accessors}
            for number, name, function in plain_statics(source):
                # A function's static is named by its own name or by its function's; an
                # accessor's is told with the accessor.
                if (name, relative) in named or function in handing_out or \
                        (function and (function, relative) in named):
                    continue
                if name in ('chdir', 'fchdir'):
                    yield (f'{relative}:{number}: {folder}/ changes the current folder of the '
                           f'process ({name}), which the table "Process-wide state" of {where} '
                           'does not name with this file; pass the folder to those who use it, '
                           'or name the call there with its reason')
                else:
                    yield (f'{relative}:{number}: {folder}/ keeps the process-wide value {name}, '
                           f'which the table "Process-wide state" of {where} does not name with '
                           'this file; move it to its owner, or name it there with its reason')


def record_offset_breaches(root, folder, record_layer):
    """Each record field that a file of folder reads or writes by its offset."""
    for path in source_files(os.path.join(root, folder), SOURCE_ENDINGS):
        relative = os.path.relpath(path, root)
        with open(path, encoding='utf-8', errors='replace') as text:
            for number, line in enumerate(text, 1):
                code = line.split('//', 1)[0]
                offset = RECORD_OFFSET.search(code)
                if offset and (offset.group(1).startswith('Set') or offset.group(1) == 'TextAt' or
                               not DROPPED_CALL.match(code)):
                    yield (f'{relative}:{number}: {folder}/ reaches a record field by its offset '
                           f'({offset.group(1)}({offset.group(2)}...)); name the field in the '
                           f'record views of {record_layer}/ and use its name')


def section_breaches(root, folder):
    """Each include of a section's header by a file of another section in folder."""
    texts, headers = {}, {}  # headers: relative path -> the section it declares
    for path in source_files(os.path.join(root, folder), SOURCE_ENDINGS):
        with open(path, encoding='utf-8', errors='replace') as text:
            texts[path] = text.read()
        for match in SECTION_CONSTRUCTOR.finditer(texts[path]):
            if re.search(r'\bclass\s+' + match.group(1) + r'\b', texts[path]):
                headers[os.path.relpath(path, root)] = match.group(1)
    for path, text in texts.items():
        relative = os.path.relpath(path, root)
        owners = {section for section in headers.values()
                  if headers.get(relative) == section or re.search(r'\b' + section + r'\s*::', text)}
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            other = match and headers.get(included_path(root, os.path.dirname(path), *match.groups()))
            if other and owners and other not in owners:
                yield (f'{relative}:{number}: the section {min(owners)} includes "{match.group(2)}", '
                       f'the header of the section {other}; a section asks the page view for '
                       'what another section builds (SectionRequests)')


def source_files(folder, endings):
    for directory, _, files in os.walk(folder):
        for name in sorted(files):
            if name.endswith(endings):
                yield os.path.join(directory, name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', required=True)
    parser.add_argument('--layer', action='append', default=[], metavar='NAME=USED,...')
    parser.add_argument('--state-owner', metavar='NAME')
    parser.add_argument('--channel', action='append', metavar='FILE')
    parser.add_argument('--disk-layer', metavar='NAME')
    parser.add_argument('--page-layer', action='append', default=[], metavar='NAME')
    parser.add_argument('--record-layer', metavar='NAME')
    parser.add_argument('--record-offsets-in', action='append', default=[], metavar='DIR')
    parser.add_argument('--listed')
    parser.add_argument('--unlisted-in', action='append', default=[], metavar='DIR')
    parser.add_argument('--sections-in', action='append', default=[], metavar='DIR')
    parser.add_argument('--process-wide-table', metavar='FILE')
    parser.add_argument('--process-wide-in', action='append', default=[], metavar='DIR')
    args = parser.parse_args()
    root = os.path.realpath(args.root)
    uses = parse_layers(args.layer)
    breaches = []
    for layer in uses:
        folder = os.path.join(root, layer)
        for path in source_files(folder, SOURCE_ENDINGS):
            check_file(root, layer, uses, path, breaches, args.state_owner, args.channel,
                       args.disk_layer, args.page_layer, args.record_layer)
    if args.listed:
        with open(args.listed, encoding='utf-8') as text:
            listed = {os.path.realpath(line.strip()) for line in text if line.strip()}
        for folder in args.unlisted_in:
            for path in source_files(os.path.join(root, folder), ('.cpp',)):
                if os.path.realpath(path) not in listed:
                    breaches.append(f'{os.path.relpath(path, root)}: no target builds this file; '
                                    'add it to the source list of its folder')
    for folder in args.sections_in:
        breaches.extend(section_breaches(root, folder))
    if args.record_layer:
        for folder in args.record_offsets_in:
            breaches.extend(record_offset_breaches(root, folder, args.record_layer))
    if args.process_wide_table:
        breaches.extend(unnamed_process_wide(root, args.process_wide_in,
                                          os.path.join(root, args.process_wide_table)))
    for breach in breaches:
        print(breach)
    return 1 if breaches else 0


if __name__ == '__main__':
    sys.exit(main())
