#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <utility>

namespace vexlin {

// A sorted map that copies in constant time: copies share one immutable
// table until one of them is changed. Snapshots hand these out on every key
// press, so a copy must not rebuild the table. Main thread only.
template <typename Key, typename Value> class SharedMap {
public:
    using Map = std::map<Key, Value>;
    using key_type = Key;
    using mapped_type = Value;
    using value_type = typename Map::value_type;
    using const_iterator = typename Map::const_iterator;
    using iterator = const_iterator;
    using size_type = typename Map::size_type;

    SharedMap()
        : map_(emptyMap())
    {
    }
    SharedMap(std::initializer_list<value_type> values)
        : map_(std::make_shared<Map>(values))
    {
    }

    const_iterator begin() const { return map_->begin(); }
    const_iterator end() const { return map_->end(); }
    const_iterator cbegin() const { return map_->cbegin(); }
    const_iterator cend() const { return map_->cend(); }
    size_type size() const { return map_->size(); }
    bool empty() const { return map_->empty(); }
    const_iterator find(const Key& key) const { return map_->find(key); }
    size_type count(const Key& key) const { return map_->count(key); }
    bool contains(const Key& key) const { return map_->find(key) != map_->end(); }
    const Value& at(const Key& key) const { return map_->at(key); }

    template <typename... Arguments> std::pair<const_iterator, bool> emplace(Arguments&&... arguments)
    {
        return detach().emplace(std::forward<Arguments>(arguments)...);
    }

    // The hint is only a hint: a shared table is copied first, which moves
    // every element, so appending in key order is what stays cheap.
    template <typename... Arguments> const_iterator emplace_hint(const_iterator, Arguments&&... arguments)
    {
        Map& map = detach();
        return map.emplace_hint(map.end(), std::forward<Arguments>(arguments)...);
    }

    template <typename V> std::pair<const_iterator, bool> insert_or_assign(const Key& key, V&& value)
    {
        return detach().insert_or_assign(key, std::forward<V>(value));
    }

    size_type erase(const Key& key) { return contains(key) ? detach().erase(key) : 0; }
    void clear() { map_ = emptyMap(); }

    friend bool operator==(const SharedMap& a, const SharedMap& b) { return a.map_ == b.map_ || *a.map_ == *b.map_; }

private:
    static const std::shared_ptr<Map>& emptyMap()
    {
        static const std::shared_ptr<Map> empty = std::make_shared<Map>();
        return empty;
    }

    Map& detach()
    {
        if (map_.use_count() != 1 || map_ == emptyMap()) {
            map_ = std::make_shared<Map>(*map_);
        }
        return *map_;
    }

    std::shared_ptr<Map> map_;
};

} // namespace vexlin
