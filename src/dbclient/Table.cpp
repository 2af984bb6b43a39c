/*
 * Presents a server cursor as a table with a current row, typed field values and begin and end
 * flags. Open finds a database, opens a cursor in it and reads the definition; the moves then ask
 * the server for a position and keep its row in position_, from which Field takes its values
 * without another request. Blob contents are the exception and are fetched when a field is read as
 * text. Requests on the open cursor go through Call, which first checks that the table is active,
 * that is, that its cursor belongs to the client's present connection.
 */
#include "Table.h"

#include <cmath>

namespace vantrel::db {

// ---- TffField -------------------------------------------------------------------------------

TffField::TffField(TffTable& table, std::size_t number, const storage::FieldDef& definition, FieldValue value)
    : table_(table), number_(number), definition_(definition), value_(std::move(value)) {}

// Null gives an empty text. A blob is read from the server through the table at the time of the
// call, so the table must still be open then.
QString TffField::AsString() const {
    if (IsNull()) return {};
    if (storage::IsBlobType(definition_.type)) {
        const auto bytes = table_.ReadBlob(number_);
        return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    }
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            // Numbers are written without regard to the system's locale; a double gets up to 15
            // significant digits, so 0.1 reads "0.1" and not its full binary expansion.
            if constexpr (std::is_same_v<T, bool>) return v ? QStringLiteral("True") : QStringLiteral("False");
            else if constexpr (std::is_same_v<T, std::int64_t>) return QString::number(v);
            else if constexpr (std::is_same_v<T, double>) return QString::number(v, 'g', 15);
            else if constexpr (std::is_same_v<T, std::string>) return QString::fromStdString(v);
            else return QString();
        },
        value_);
}

// Converts whatever the value holds: booleans become 1 or 0, and text is trimmed and parsed, so "
// 12.5 " gives 12.5 while "abc" raises InvalidArgument.
double TffField::AsFloat() const {
    if (const auto* number = std::get_if<double>(&value_)) return *number;
    if (const auto* integer = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*integer);
    if (const auto* flag = std::get_if<bool>(&value_)) return *flag ? 1.0 : 0.0;
    if (const auto* text = std::get_if<std::string>(&value_)) {
        bool ok = false;
        const double number = QString::fromStdString(*text).trimmed().toDouble(&ok);
        if (!ok) throw EngineError(ErrorCode::InvalidArgument, "'" + *text + "' is not a valid number (field " + name() + ").");
        return number;
    }
    return 0;
}

std::int64_t TffField::AsInteger() const {
    // Integers are returned directly, because a detour through double would lose digits above
    // 2^53.
    if (const auto* integer = std::get_if<std::int64_t>(&value_)) return *integer;
    // Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    return static_cast<std::int64_t>(std::llround(AsFloat()));
}

// For text only "True", in any case, counts as true, so "1" and "yes" give false. Numbers are true
// unless they are 0.
bool TffField::AsBoolean() const {
    if (const auto* flag = std::get_if<bool>(&value_)) return *flag;
    if (const auto* text = std::get_if<std::string>(&value_))
        return QString::fromStdString(*text).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0;
    return AsFloat() != 0;
}

// ---- TffTable -------------------------------------------------------------------------------

TffTable::~TffTable() {
    try {
        Close();
    } catch (const EngineError&) {
        // The server is gone; nothing is left to close.
    }
}

// The order of the tests matters: the session and client are reached only after the database has
// reported itself active.
bool TffTable::active() const {
    return cursor_ != 0 && database_ != nullptr && database_->active() &&
           database_->session()->client()->generation() == clientGeneration_;
}

void TffTable::RequireActive() const {
    if (!active()) throw EngineError(ErrorCode::InvalidArgument, "Table " + tableName_.toStdString() + " is not open.");
}

template <typename Work>
decltype(auto) TffTable::Call(Work work) {
    RequireActive();
    // Adds the cursor id to what the database's Call passes on, so the work receives engine,
    // client and cursor.
    return database_->Call([&](TffBaseServerEngine& engine, ClientId client) { return work(engine, client, cursor_); });
}

TffDatabase& TffTable::DatabaseToOpenIn() {
    // After an earlier Open database_ may point to ownDatabase_, so the comparison tells a
    // database assigned from outside from the table's own.
    if (database_ != nullptr && database_ != ownDatabase_.get()) return *database_;
    if (session_ == nullptr || databaseName_.isEmpty())
        throw EngineError(ErrorCode::InvalidArgument, "Table " + tableName_.toStdString() + " has no database.");
    // The table's own database is reused while session and name are unchanged, and replaced when
    // either differs.
    if (!ownDatabase_ || ownDatabase_->session() != session_ || ownDatabase_->aliasName() != databaseName_) {
        ownDatabase_ = std::make_unique<TffDatabase>();
        ownDatabase_->setSession(session_);
        ownDatabase_->setDatabaseName(databaseName_);
        ownDatabase_->setAliasName(databaseName_);
    }
    return *ownDatabase_;
}

void TffTable::Open() {
    if (active()) return;
    // Stored at once, because replacing ownDatabase_ destroys the object database_ may have
    // pointed to.
    database_ = &DatabaseToOpenIn();
    database_->Open();
    cursor_ = database_->Call([&](TffBaseServerEngine& engine, ClientId client) {
        return engine.CursorOpen(client, database_->id(), tableName_.toStdString(), indexName_.toStdString(),
                                 readOnly_ ? CursorAccess::ReadOnly : CursorAccess::ReadWrite);
    });
    // Must be set before the Call below, whose check compares it with the client's generation.
    clientGeneration_ = database_->session()->client()->generation();
    try {
        definition_ = Call([](TffBaseServerEngine& engine, ClientId client, CursorId cursor) { return engine.CursorDefinition(client, cursor); });
        First();
    } catch (...) {
        // The cursor is already open here, so a failure to read the definition or the first row
        // closes it and does not leave a half-opened table.
        Close();
        throw;
    }
}

void TffTable::Close() {
    position_ = {};
    // Both flags are set, as for a table without rows, so a loop that runs until the end stops at
    // once.
    eof_ = bof_ = true;
    if (!active()) {
        cursor_ = 0;
        return;
    }
    const CursorId cursor = cursor_;
    // Cleared before the request, so the table counts as closed even if CursorClose raises.
    cursor_ = 0;
    database_->Call([&](TffBaseServerEngine& engine, ClientId client) { engine.CursorClose(client, cursor); });
    // Comes after the cursor is closed, as the cursor lives in that database. One assigned from
    // outside is left open.
    if (ownDatabase_) ownDatabase_->Close();
}

// Takes over a position at the start of the rows. With a row, only bof_ is set; without one, both
// flags are set, which marks an empty table or range.
void TffTable::Stand(const Position& position) {
    position_ = position;
    bof_ = true;
    eof_ = !position.valid;
}

void TffTable::First() {
    Stand(Call([](TffBaseServerEngine& engine, ClientId client, CursorId cursor) { return engine.CursorMoveTo(client, cursor, CursorMove::First); }));
}

// The mirror image of Stand: the last row is current with eof_ already set, and bof_ is set as
// well only when there is no row.
void TffTable::Last() {
    const Position last = Call([](TffBaseServerEngine& engine, ClientId client, CursorId cursor) {
        return engine.CursorMoveTo(client, cursor, CursorMove::Last);
    });
    position_ = last;
    eof_ = true;
    bof_ = !last.valid;
}

void TffTable::Next() {
    const Position next = Call([](TffBaseServerEngine& engine, ClientId client, CursorId cursor) {
        return engine.CursorMoveTo(client, cursor, CursorMove::Next);
    });
    if (next.valid) {
        position_ = next;
        bof_ = false;
    } else {
        // The last row stays current and only the flag changes, so fields can still be read after
        // the end is reached. Prior does the same at the beginning.
        eof_ = true;
    }
}

void TffTable::Prior() {
    const Position prior = Call([](TffBaseServerEngine& engine, ClientId client, CursorId cursor) {
        return engine.CursorMoveTo(client, cursor, CursorMove::Prior);
    });
    if (prior.valid) {
        position_ = prior;
        eof_ = false;
    } else {
        bof_ = true;
    }
}

void TffTable::SetRange(const Row& low, const Row& high) {
    Stand(Call([&](TffBaseServerEngine& engine, ClientId client, CursorId cursor) { return engine.CursorSetRange(client, cursor, low, high); }));
}

void TffTable::CancelRange() {
    Stand(Call([](TffBaseServerEngine& engine, ClientId client, CursorId cursor) { return engine.CursorCancelRange(client, cursor); }));
}

std::uint64_t TffTable::RecordCount() {
    return Call([](TffBaseServerEngine& engine, ClientId client, CursorId cursor) { return engine.CursorRecordCount(client, cursor); });
}

bool TffTable::Locate(const QString& field, const FieldValue& value) {
    const Position found = Call([&](TffBaseServerEngine& engine, ClientId client, CursorId cursor) {
        return engine.CursorLocate(client, cursor, field.toStdString(), value);
    });
    // A failed search leaves the row and flags held here as they were.
    if (!found.valid) return false;
    position_ = found;
    eof_ = bof_ = false;
    return true;
}

const TableDefinition& TffTable::definition() const {
    RequireActive();
    return definition_;
}

TffField TffTable::Field(std::size_t number) {
    RequireActive();
    const storage::FieldDef& field = definition_.dictionary.field(number);
    FieldValue value;
    // The value is copied, so a TffField keeps it when the table moves on. Without a current row,
    // or with a row shorter than the definition, it stays a default FieldValue.
    if (position_.valid && number < position_.row.size()) value = position_.row[number];
    return TffField(*this, number, field, std::move(value));
}

TffField TffTable::FieldByName(const QString& name) {
    RequireActive();
    const int number = definition_.dictionary.FindField(name.toStdString());
    if (number < 0) throw EngineError(ErrorCode::NotFound, "Table " + tableName_.toStdString() + " has no field " + name.toStdString() + ".");
    return Field(static_cast<std::size_t>(number));
}

std::uint64_t TffTable::CopyRecords(TffTable& source) {
    source.RequireActive();
    // The request carries a single client id for both cursors, so the source must belong to that
    // same client.
    if (source.database_->session()->client() != database_->session()->client())
        throw EngineError(ErrorCode::InvalidArgument, "Records can only be copied between tables of one client.");
    const CursorId from = source.cursor_;
    return Call([&](TffBaseServerEngine& engine, ClientId client, CursorId cursor) { return engine.CopyRecords(client, from, cursor, {}); });
}

std::uint64_t TffTable::DeleteRecords() {
    const std::uint64_t deleted =
        Call([](TffBaseServerEngine& engine, ClientId client, CursorId cursor) { return engine.DeleteRange(client, cursor, {}); });
    // The row held here may be among those deleted, so the table goes back to the first one that
    // is left.
    First();
    return deleted;
}

RecordBatch TffTable::ReadBatch(std::optional<RefNum> from, bool forward, std::uint32_t count) {
    BatchRequest request;
    request.from = from;
    request.forward = forward;
    request.count = count;
    return ReadBatch(request);
}

RecordBatch TffTable::ReadBatch(const BatchRequest& request) {
    return Call([&](TffBaseServerEngine& engine, ClientId client, CursorId cursor) {
        return engine.CursorReadBatch(client, cursor, request);
    });
}

void TffTable::SetFilter(const RowFilter& filter) {
    // Unlike SetRange this brings back no position: the held row and the flags stay as they are
    // until the next move.
    Call([&](TffBaseServerEngine& engine, ClientId client, CursorId cursor) { engine.CursorSetFilter(client, cursor, filter); });
}

// Fetches a blob in slices of 1 MiB, using the bytes collected so far as the next offset. A blob
// of 2.5 MiB takes three requests at offsets 0, 1048576 and 2097152.
std::vector<std::uint8_t> TffTable::ReadBlob(std::size_t field) {
    constexpr std::uint32_t kSlice = 1u << 20;
    std::vector<std::uint8_t> contents;
    for (;;) {
        const auto slice = Call([&](TffBaseServerEngine& engine, ClientId client, CursorId cursor) {
            return engine.CursorReadBlob(client, cursor, static_cast<std::uint32_t>(field), contents.size(), kSlice);
        });
        contents.insert(contents.end(), slice.begin(), slice.end());
        // A slice that is not full marks the end. A blob of exactly 2 MiB therefore needs a third
        // request, which returns nothing, and an empty blob ends after the first.
        if (slice.size() < kSlice) return contents;
    }
}

}  // namespace vantrel::db
